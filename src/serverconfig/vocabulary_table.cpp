// The misspelt and repeated keys are what the servers' files hold.
#include "serverconfig/vocabulary_table.h"

namespace korvane {
namespace {

// clang-format off
constexpr VocabularyRow kSystem[] = {
    {0, "reset system", "reset system", "reset", "reset"},
    {1, "host name", "host name", "hostname", "hostname"},
    {2, "serial number", "serial number", "serialnumber", "serialnumber"},
    {3, "current date", "current date", "date", "date"},
    {4, "current time", "current time", "time", "time"},
    {5, "time zone", "time zone", "timezone", "timezone"},
    {6, "software version", "software version", "firmwareversion", "firmwareversion"},
    {7, "language", "language", "language", "language"},
    {8, "pszenabled1", "ptzenabled", "ptzenabled", "ptzenabled"},
    {9, "", "", "", ""},
    {10, "", "", "supportscriptversion", "supportscriptversion"},
    {11, "", "", "scriptversion", "scriptversion"},
    {12, "", "", "ledoff", "ledoff"},
    {13, "[DEMO]demo enabled", "demo enabled", "", ""},
    {14, "user name", "user name", "[security]username", "[security]username"},
    {15, "user password", "user password", "[security]userpass", "[security]userpass"},
    {16, "", "", "enableir", "enableir"},
    {17, "[NETWORK]network timing server", "[NETWORK]network timing server", "ntp", "ntp"},
    {18, "[SYSTEM ADDON]NTP Update Interval", "NTP Update Interval", "updateinterval", "updateinterval"},
    {19, "", "", "webpageversion", "webpageversion"},
    {20, "", "", "viewmode", "viewmode"},
    {21, "demo enabled", "demo enabled", "modelname", "modelname"},
};

constexpr VocabularyRow kNetwork[] = {
    {41, "install enabled", "install enabled", "resetip", "resetip"},
    {42, "host ip", "host ip", "ipaddress", "ipaddress"},
    {43, "subnet mask", "subnet mask", "subnet", "subnet"},
    {44, "gateway ip", "gateway ip", "router", "router"},
    {45, "primary name server", "primary name server", "dns1", "dns1"},
    {46, "secondary name server", "secondary name server", "dns2", "dns2"},
    {47, "smtp mail server", "smtp mail server", "smtp1", "smtp1"},
    {48, "mail recipient address", "mail recipient address", "mailto1", "mailto1"},
    {49, "smtp account name", "smtp account name", "mailuser1", "mailuser1"},
    {50, "smtp password", "smtp password", "mailpass1", "mailpass1"},
    {51, "backup smtp mail server", "backup smtp mail server", "smtp2", "smtp2"},
    {52, "backup mail recipient address", "backup mail recipient address", "mailto2", "mailto2"},
    {53, "backup smtp account name", "backup smtp account name", "mailuser2", "mailuser2"},
    {54, "backup smtp pass", "backup smtp pass", "mailpass2", "mailpass2"},
    {55, "mail return address", "mail return address", "returnemail", "returnemail"},
    {56, "local ftp port", "ftp port", "localftpport", "localftpport"},
    {57, "ftp server", "ftp server", "ftp1", "ftp1"},
    {58, "ftp port", "ftp port", "ftpport1", "ftpport1"},
    {59, "ftp username", "ftp username", "ftpuser1", "ftpuser1"},
    {60, "ftp password", "ftp password", "ftppass1", "ftppass1"},
    {61, "ftp init path", "ftp init path", "ftpfolder1", "ftpfolder1"},
    {62, "ftp passive", "ftp passive", "ftppasvmode1", "ftppasvmode1"},
    {63, "backup ftp server", "backup ftp server", "ftp2", "ftp2"},
    {64, "backup ftp port", "backup ftp port", "ftpport2", "ftpport2"},
    {65, "bacup ftp username", "bacup ftp username", "ftpuser2", "ftpuser2"},
    {66, "backup ftp password", "backup ftp password", "ftppass2", "ftppass2"},
    {67, "backup ftp init path", "backup ftp init path", "ftpfolder2", "ftpfolder2"},
    {68, "backup ftp passive", "backup ftp passive", "ftppasvmode2", "ftppasvmode2"},
    {69, "http server port", "http server port", "httpport", "httpport"},
    {70, "bandwidth limit", "", "bandwidth", "bandwidth"},
    {71, "", "control channel port", "", ""},
    {72, "ntp enabled", "ntp enabled", "[system]updateinterval", "[system]updateinterval"},
    {73, "ppp enabled", "ppp enabled", "", ""},
    {74, "ethernet address", "ethernet address", "", ""},
    {75, "network timing server", "network timing server", "[system]ntp", "[system]ntp"},
    {76, "", "low bandwidth environment", "[audio]lowbandwidth", ""},
    {77, "", "audio channel port", "audioport", "audioport"},
    {78, "", "video channel port", "videoport", "videoport"},
    {79, "", "", "networktype", "type"},
    {80, "", "", "pppoeuser", "pppoeuser"},
    {81, "", "", "pppoepass", "pppoepass"},
    {82, "", "", "rstpport", "rtspport"},
    {83, "", "", "accessname", "accessname"},
    {84, "control channel port", "control channel port", "", ""},
    {85, "low bandwidth environment", "low bandwidth environment", "", ""},
};

constexpr VocabularyRow kVideo[] = {
    {101, "caption text", "caption text", "text", "text"},
    {102, "colored video", "colored video", "color", ""},
    {103, "video quality", "video quality", "quant", "quant"},
    {104, "", "rate control", "quality", "quality"},
    {105, "", "", "whitebalance", "whitebalance"},
    {106, "default size", "", "", ""},
    {107, "overlay timestamp", "", "", ""},
    {108, "", "", "", ""},
    {109, "", "", "", ""},
    {110, "", "", "", ""},
    {111, "", "", "", ""},
    {112, "camera modulation", "camera modulation", "modulation", ""},
    {113, "brightness", "brightness", "[image]brightness", ""},
    {114, "contrast", "contrast", "[image]contrast", ""},
    {115, "hue", "hue", "[image]hue", ""},
    {116, "saturation", "saturation", "[image]saturation", ""},
    {117, "", "motion detect enabled", "[motion]enabled", ""},
    {118, "", "bit rate", "bitrate", "bitrate"},
    {119, "", "frame rate", "maxframe", "maxframe"},
    {120, "", "flip", "flip", "flip"},
    {121, "", "mirror", "mirror", "mirror"},
    {122, "", "video size", "size", "size"},
    {123, "", "", "codectype", "codectype"},
    {124, "keyinterval", "keyinterval", "keyinterval", "keyinterval"},
    {125, "", "", "udpslowstart", ""},
    {126, "", "", "actualmodulation", ""},
    {127, "", "", "mode", ""},
    {128, "", "", "defaultsource", ""},
    {130, "rate control", "rate control", "imprinttimestamp", "imprinttimestamp"},
    {131, "motion detect enabled", "motion detect enabled", "imageoverlay", ""},
    {132, "bit rate", "bit rate", "", "resolution"},
};

constexpr VocabularyRow kWireless[] = {
    {151, "SSID", "SSID", "ssid", "ssid"},
    {152, "wireless mode", "wireless mode", "wlmode", "wlmode"},
    {153, "channel", "channel", "channel", "channel"},
    {154, "Tx rate", "Tx rate", "txrate", "txrate"},
    {155, "preamble", "preamble", "preamble", "preamble"},
    {156, "data encryption", "data encryption", "encrypt", "encrypt"},
    {157, "authentication mode", "authentication mode", "authmode", "authmode"},
    {158, "key length", "key length", "keylength", "keylength"},
    {159, "key format", "key format", "keyformat", "keyformat"},
    {160, "key select", "key select", "keyselect", "keyselect"},
    {161, "key 1", "key 1", "key1", "key1"},
    {162, "key 2", "key 2", "key2", "key2"},
    {163, "key 3", "key 3", "key3", "key3"},
    {164, "key 4", "key 4", "key4", "key4"},
    {165, "domain", "domain", "domain", "domain"},
    {166, "pre shared key", "pre shared key", "presharedkey", "presharedkey"},
    {167, "algorithm", "algorithm", "algorithm", "algorithm"},
};

constexpr VocabularyRow kDdns[] = {
    {191, "enable", "enable", "enable", "enable"},
    {192, "provider", "provider", "provider", "provider"},
    {193, "hostname", "hostname", "hostname", "hostname"},
    {194, "username/email", "username/email", "usernameemail", "usernameemail"},
    {195, "password/key", "password/key", "passwordkey", "passwordkey"},
    {196, "[UPNP]enable", "[UPNP]enable", "[upnp]enable", "[upnp]enable"},
    {197, "", "", "[upnp]customenable", "customenable"},
    {198, "", "", "[upnp]servername", "servername"},
    {199, "[UPNP]enable port forwarding", "[UPNP]enable port forwarding", "[upnp]portforwarding", "[upnp]portforwarding"},
};

constexpr VocabularyRow kMakerDdns[] = {
    {220, "", "", "email", ""},
    {221, "", "", "key", ""},
    {222, "", "", "hostname", ""},
    {223, "", "", "servername", ""},
    {224, "", "", "domainname", ""},
    {225, "", "", "customserver", ""},
    {226, "", "", "registerstatus", ""},
    {227, "", "", "requestkeystatus", ""},
    {228, "", "", "temphostnameonly", ""},
    {229, "", "", "tempservername", ""},
    {230, "", "", "tempdomainname", ""},
    {231, "", "", "tempcusomserver", ""},
};

constexpr VocabularyRow kFeature[] = {
    {241, "event", "event", "event", "event"},
    {242, "wpa2", "wpa2", "wpa2", "wpa2"},
};

constexpr VocabularyRow kPanTilt[] = {
    {271, "", "pan speed", "panspeed", "[camctrl]panspeed"},
    {272, "", "tilt speed", "tiltspeed", "[camctrl]tiltspeed"},
    {273, "", "pan/patrol speed", "autospeed", "[camctrl]autospeed"},
    {274, "", "dwelling time", "dwelling", "[camctrl]dwelling"},
    {275, "", "presets", "", ""},
    {276, "", "I.R. control", "[system]enableir", ""},
    {277, "", "panspeed", "axisx", "[camctrl]axisx"},
    {278, "", "tiltspeed", "axisy", "[camctrl]axisy"},
};

constexpr VocabularyRow kLayout[] = {
    {311, "font color", "font color", "", ""},
    {312, "background color", "background color", "", ""},
    {313, "logo type", "logo type", "", ""},
    {314, "background type", "background type", "", ""},
    {315, "logo source", "logo source", "", ""},
    {316, "background source", "background source", "", ""},
    {317, "logo link", "logo link", "", ""},
    {318, "com speedlink name", "com speedlink name", "", ""},
    {319, "layout type", "", "", ""},
    {320, "", "", "", ""},
    {321, "", "", "", ""},
    {322, "layout type", "layout type", "", ""},
    {323, "com1 speedlink name", "com1 speedlink name", "", ""},
};

constexpr VocabularyRow kAlert[] = {
    {351, "application mode", "application mode", "", ""},
    {352, "upload method", "upload method", "", ""},
    {353, "file with time suffix", "file with time suffix", "", ""},
    {354, "tenth seconds to snapshot after event", "seconds to snapshot after event", "", ""},
    {355, "seconds delay before next event", "seconds delay before next event", "", ""},
    {356, "seconds to snapshot periodically", "seconds to snapshot periodically", "", ""},
    {357, "time to start snapshot", "time to start snapshot", "", ""},
    {358, "time to stop snapshot", "time to stop snapshot", "", ""},
    {359, "visual alert", "", "", ""},
    {360, "percentage of object size over screen", "", "", ""},
    {361, "percentage of sensitivity", "", "", ""},
    {362, "script file enabled", "", "[app]enablescript", "[app]enablescript"},
    {363, "motion detection channel enabled", "", "", ""},
    {364, "snapshot channel enabled", "", "", ""},
    {365, "series snapshot channel enabled", "", "", ""},
};

constexpr VocabularyRow kDemo[] = {
    {391, "PTZ enabled", "PTZ enabled", "", ""},
    {392, "DO control enabled", "DO control enabled", "", ""},
    {393, "demo enabled", "[SYSTEM]demo enabled", "", ""},
    {394, "", "", "", ""},
};

constexpr VocabularyRow kAudio[] = {
    {421, "", "", "", ""},
    {422, "", "mute", "", ""},
    {423, "", "", "lowbandwidth", ""},
    {424, "", "", "enableaec", ""},
    {425, "", "", "sendclientaudio", ""},
    {426, "", "", "bitrate", ""},
    {427, "", "", "transfermode", "transfermode"},
    {428, "", "", "source", ""},
    {429, "", "", "", "type"},
    {430, "", "", "", "aacbitrate"},
    {431, "", "", "", "amrbitrate"},
};

constexpr VocabularyRow kSecurity[] = {
    {451, "", "", "usercount", "usercount"},
    {452, "", "", "userattr", "userattr"},
    {453, "[SYSTEM]user name", "[SYSTEM]user name", "username", "username"},
    {454, "[SYSTEM]user password", "[SYSTEM]user password", "userpass", "userpass"},
};

constexpr VocabularyRow kSerial[] = {
    {481, "auto detect camera", "auto detect camera", "", ""},
    {482, "data bits", "data bits", "databit", "databit"},
    {483, "stop bits", "stop bits", "stopbit", "stopbit"},
    {484, "parity bits", "parity bits", "paritybit", "paritybit"},
    {485, "baud rate", "baud rate", "baudrate", "baudrate"},
    {486, "ccd model", "ccd model", "", ""},
    {487, "uart mode", "uart mode", "uartmode", "uartmode"},
    {488, "speedlink commands", "speedlink commands", "speedlinkcmd", "speedlinkcmd"},
    {489, "custom ccd commands", "custom ccd commands", "", ""},
    {490, "[SERIAL2]data bits", "", "", ""},
    {491, "[SERIAL2]stop bits", "", "", ""},
    {492, "[SERIAL2]parity bits", "", "", ""},
    {493, "[SERIAL2]baud rate", "", "", ""},
    {494, "[SERIAL2]ccd model", "", "", ""},
    {495, "[SERIAL2]uart mode", "", "", ""},
    {496, "[SERIAL2]speedlink commands", "", "", ""},
    {497, "[SERIAL2]custom ccd commands", "", "", ""},
    {498, "enable camera control", "enable camera control", "", ""},
    {499, "", "", "ptzdriver", "ptzdriver"},
    {500, "uartmode", "uartmode", "speedlinkname", "speedlinkname"},
    {501, "speedlinkcmd", "speedlinkcmd", "customcmd", "customcmd"},
};

constexpr VocabularyRow kScript[] = {
    {521, "", "", "scriptname", "scriptname"},
    {522, "[ALERT]script file enabled", "", "enablescript", "enablescript"},
};

constexpr VocabularyRow kImage[] = {
    {551, "brightness", "brightness", "brightness", "brightness"},
    {552, "contrast", "contrast", "contrast", "contrast"},
    {553, "hue", "hue", "hue", "hue"},
    {554, "saturation", "saturation", "saturation", "saturation"},
};

constexpr VocabularyRow kMotion[] = {
    {581, "", "motion detect enabled", "enabled", "enabled"},
    {582, "", "motion detect enabled", "winenabled", "winenabled"},
    {583, "", "motion detect enabled", "winleft", "winleft"},
    {584, "", "motion detect enabled", "wintop", "wintop"},
    {585, "", "motion detect enabled", "winwidth", "winwidth"},
    {586, "", "motion detect enabled", "winheight", "winheight"},
    {587, "", "motion detect enabled", "winobjsize", "winobjsize"},
    {588, "", "motion detect enabled", "winsensitivity", "winsensitivity"},
    {589, "", "motion detect enabled", "winrenew", "winrenew"},
    {590, "", "motion detect enabled", "", ""},
};

constexpr VocabularyRow kSystemAddOn[] = {
    {611, "NTP Update Interval", "[SYSTEM]NTP Update Interval", "updateinterval", "updateinterval"},
};

constexpr VocabularyRow kPresets[] = {
    {641, "", "", "presetname", "presetname"},
    {642, "", "", "presetpan", "presetpan"},
    {643, "", "", "presettilt", "presettilt"},
    {644, "", "", "patrolname", "patrolname"},
    {645, "", "", "autospeed", "autospeed"},
    {646, "", "", "zoomspeed", "zoomspeed"},
    {647, "", "", "focusspeed", "focusspeed"},
    {648, "", "", "panspeed", "panspeed"},
    {649, "", "", "tiltspeed", "tiltspeed"},
    {650, "", "", "axisx", "axisx"},
    {651, "", "", "axisy", "axisy"},
    {652, "", "", "dwelling", "dwelling"},
    {653, "", "", "osdzoom", "osdzoom"},
    {654, "", "", "homex", "homex"},
    {655, "", "", "homey", "homey"},
    {656, "", "", "defaulthome", "defaulthome"},
    {657, "", "", "drivers", "drivers"},
    {658, "", "", "serial", "serial"},
    {659, "", "", "cameraid", "cameraid"},
    {660, "", "", "isptz", "isptz"},
};

constexpr VocabularyRow kMulticast[] = {
    {690, "", "", "ipaddress", "ipaddress"},
    {691, "", "", "videoport", "videoport"},
    {692, "", "", "audioport", "audioport"},
    {693, "", "", "ttl", "ttl"},
    {694, "", "", "enablem", "enablem"},
};

constexpr VocabularyRow kPortForwarding[] = {
    {720, "enable", "enable", "enable", "enable"},
};

constexpr VocabularyRow kMobile[] = {
    {750, "accessname", "accessname", "accessname", "accessname"},
    {751, "resolution", "resolution", "resolution", "resolution"},
    {752, "maxframe", "maxframe", "maxframe", "maxframe"},
    {753, "keyinterval", "keyinterval", "keyinterval", "keyinterval"},
    {754, "bitrate", "bitrate", "bitrate", "bitrate"},
    {755, "amrbitrate", "amrbitrate", "amrbitrate", "amrbitrate"},
};

constexpr VocabularyRow kSensor[] = {
    {780, "autoiris", "autoiris", "autoiris", "autoiris"},
    {781, "irislevel", "irislevel", "irislevel", "irislevel"},
    {782, "autoelectronicshutter", "autoelectronicshutter", "autoelectronicshutter", "autoelectronicshutter"},
    {783, "whitebalancemode", "whitebalancemode", "whitebalancemode", "whitebalancemode"},
    {784, "autotrackingwhitebalance", "autotrackingwhitebalance", "autotrackingwhitebalance", "autotrackingwhitebalance"},
    {785, "whitebalancecontrol", "whitebalancecontrol", "whitebalancecontrol", "whitebalancecontrol"},
    {786, "lowluxmode", "lowluxmode", "lowluxmode", "lowluxmode"},
};

constexpr VocabularyGroup kGroups[] = {
    {"SYSTEM", "system", kSystem},
    {"NETWORK", "network", kNetwork},
    {"VIDEO", "video", kVideo},
    {"WIRELESS", "wireless", kWireless},
    {"DDNS", "ddns", kDdns},
    {"", "ddnsqnmr", kMakerDdns},
    {"FEATURE", "feature", kFeature},
    {"CAMERA CONTROL", "cameracontrol", kPanTilt},
    {"LAYOUT", "", kLayout},
    {"ALERT", "", kAlert},
    {"DEMO", "", kDemo},
    {"AUDIO", "audio", kAudio},
    {"", "security", kSecurity},
    {"SERIAL", "SERIAL", kSerial},
    {"", "app", kScript},
    {"VIDEO", "image", kImage},
    {"VIDEO", "motion", kMotion},
    {"SYSTEM ADDON", "system", kSystemAddOn},
    {"", "camctrl", kPresets},
    {"", "multicast", kMulticast},
    {"upnpfor", "upnpfor", kPortForwarding},
    {"mobile", "mobile", kMobile},
    {"ccd", "ccd", kSensor},
};
// clang-format on

} // namespace

std::span<const VocabularyGroup> VocabularyGroups()
{
    return kGroups;
}

} // namespace korvane
