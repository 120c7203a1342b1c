// What puts do beyond storing, what an untrusted caller is refused, and what goes to and comes from the registry.
#include "com/registry.h"
#include "support/host/control_host.h"

#include <gmock/gmock.h>

namespace korvane::test {
namespace {

using Assignments = std::vector<std::pair<std::string, Value>>;

TEST(Properties, PutsClampAndCarryOver)
{
    const struct {
        Assignments puts;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {{{"Url", "http://ann:a%3Ab@10.0.0.5:8080/video.mjpg"}},
         {{"RemoteIPAddr", "10.0.0.5"},
          {"HttpPort", "8080"},
          {"UserName", "ann"},
          {"Password", ""},
          {"EnableSSL", "0"}}},
        {{{"HttpPort", 81}, {"Url", "HTTPS://cam/"}}, {{"HttpPort", "443"}, {"EnableSSL", "-1"}}},
        {{{"Url", "rtsp://cam:8554/live.sdp"}},
         {{"ServerModelType", "3"}, {"EffectiveModelType", "3"}, {"ControlPort", "8554"}, {"HttpPort", "80"}}},
        {{{"Url", "rtsp://cam/live.sdp"}, {"ServerModelType", 9}},
         {{"ServerModelType", "5"}, {"EffectiveModelType", "3"}, {"ControlPort", "0"}}},
        {{{"ServerModelType", 0}, {"RemoteIPAddr", "cam"}, {"Url", "/cgi-bin/video.jpg?cam=7&x=1"}},
         {{"CurrentControlCam", "5"}, {"RemoteIPAddr", "cam"}}},
        {{{"RemoteIDStr", "naa-1:frperg:k"}}, {{"UserName", "ann-1"}}},
        {{{"JpegQuality", 0}, {"PlayVolume", 150}, {"ConnectionProtocol", 0}, {"CurrentControlCam", -3}},
         {{"JpegQuality", "1"}, {"PlayVolume", "100"}, {"ConnectionProtocol", "2"}, {"CurrentControlCam", "1"}}},
        {{{"MediaType", 1}, {"ControlButtonOpts", 1}, {"EnableTwoWayAudio", true}, {"ControlType", 2}},
         {{"ReadSettingByParam", "-1"}, {"ControlButtonOpts", "37"}, {"EnableMD", "-1"}}},
    };
    for (const auto& [puts, expected] : cases) {
        ControlHost host{{.window = false}};
        host.Put("ControlID", 70);
        com::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvane");
        for (const auto& [name, value] : puts)
            host.Put(name, value);
        for (const auto& [name, value] : expected)
            EXPECT_EQ(host.Text(name), value) << name << " after " << puts.back().second.Text();
    }
}

TEST(Properties, AnUntrustedCallerGetsNoHandlesAddressesOrForeignKeys)
{
    ControlHost host{{.window = false, .pageUrl = "http://page.invalid/"}};
    host.Put("AutoStartConnection", false);
    host.Activate();
    ASSERT_EQ(host.Call("StartPacketInput", {eMediaVideo}), 0);
    EXPECT_EQ(host.Call("InputMediaPacketX", {100, 4}), 1411);
    EXPECT_EQ(host.Call("InputMediaPacket", {30, Bytes(30)}), 1419) << "arrays are still looked at";
    EXPECT_EQ(host.Call("SetBitmapHandle", {1234}), 1411);
    EXPECT_EQ(host.Invoke("DrawHwnd", DISPATCH_PROPERTYPUT, {HandleToLong(host.Frame())}), E_ACCESSDENIED);
    EXPECT_EQ(host.Invoke("DrawHwnd", DISPATCH_PROPERTYPUT, {0}), S_OK);

    host.Put("RegSubKey", "software\\korvane\\Lobby");
    for (const char* foreign :
         {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "SOFTWARE\\KorvaneEvil", "SOFTWARE"})
        host.Put("RegSubKey", foreign);
    EXPECT_EQ(host.Text("RegSubKey"), "software\\korvane\\Lobby");
    EXPECT_EQ(host.As<IObjectSafety>()->SetInterfaceSafetyOptions(IID_IDispatch, 4, 4), E_FAIL);
}

TEST(Properties, TheRegistryOverridesOnlyWhatItHolds)
{
    const std::wstring path = L"SOFTWARE\\Lobby\\Wdsdk12";
    const auto key = com::RegKey::Create(HKEY_CURRENT_USER, path);
    key.WriteNumber(L"Volume", 7000);
    key.WriteNumber(L"StreamingOpt", eStOpSingleJpeg);
    key.WriteNumber(L"AVIForceButton", 1);
    key.WriteText(L"TalkButtonStyle", L"not a number");
    key.WriteText(L"MP4Path", L"d:\\stored");
    RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), L"MP4Prefix", REG_SZ, L"DOORXX", 8); // no terminator

    ControlHost host{{.window = false}};
    for (const auto& [name, value] : Assignments{{"RegSubKey", "SOFTWARE\\Lobby"},
                                                 {"RegkeyRoot", eRegCurrentUser},
                                                 {"ControlID", 12},
                                                 {"JpegSecsPerFrame", 9},
                                                 {"TalkButtonStyle", eTalkBtnPush},
                                                 {"MP4Path", "e:\\given"}})
        host.Put(name, value);
    host.Activate();
    const std::map<std::string, std::string> expected = {
        {"PlayVolume", "100"},        {"MicVolume", "50"},       {"StreamingOption", "2"},
        {"JpegSecsPerFrame", "9"},    {"TalkButtonStyle", "2"},  {"MP4Prefix", "DOOR"},
        {"MP4Path", "e:\\given"},     {"AVIPath", "c:\\Record"}, {"ControlButtonOpts", std::to_string(0x5B)},
        {"ControlVersion", "1.0.0.0"}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(host.Text(name), value) << name;

    host.Put("MicVolume", 33);
    EXPECT_EQ(key.ReadNumber(L"RecVolume"), 33u);
    EXPECT_EQ(key.ReadText(L"JoystickActButMap"), std::wstring(550, L'0'));
}

// Every host of a ControlID loads its volumes: one in a page must not mute a trusted one's camera or microphone.
TEST(Properties, APageLeavesNoVolumesForOtherHosts)
{
    const std::wstring path = L"SOFTWARE\\Korvane\\Wdsdk71";
    const auto volumes = [] {
        ControlHost host{{.window = false}};
        host.Put("ControlID", 71);
        host.Activate();
        std::map<std::string, std::string> shown;
        for (const char* name : {"PlayMute", "MicMute", "PlayVolume", "MicVolume"})
            shown[name] = host.Text(name);
        return shown;
    };
    for (const HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        com::RegKey::DeleteTree(hive, path);
    const auto before = volumes();
    {
        ControlHost page{{.window = false, .pageUrl = "http://site.test/"}};
        page.Put("ControlID", 71);
        for (const auto& [name, value] :
             Assignments{{"PlayMute", true}, {"MicMute", true}, {"PlayVolume", 3}, {"MicVolume", 4}})
            page.Put(name, value);
        EXPECT_EQ(page.Text("PlayVolume"), "3");
    }
    EXPECT_EQ(volumes(), before);
    for (const HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        com::RegKey::DeleteTree(hive, path);
}

TEST(Properties, TheWindowAnswersClicksSizingAndTheAboutCommand)
{
    ControlHost host;
    const HWND window = host.ControlWindow();
    SendMessageW(window, WM_LBUTTONDOWN, 0, MAKELPARAM(1, 2));
    host.Put("ClickEventHandler", clickSendEvent);
    Output("xdotool mousemove 140 160 click 1");
    EXPECT_TRUE(host.WaitForEvent("OnClick"));
    EXPECT_THAT(host.Log(), testing::ElementsAre("OnClick(100,120)"));

    RECT bounds{0, 0, 100, 400};
    EXPECT_TRUE(SendMessageW(window, WM_SIZING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&bounds)));
    EXPECT_EQ(bounds.left, -50);

    static char version[20];
    const UINT_PTR timer = SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR, DWORD) CALLBACK {
        if (const HWND about = FindWindowW(nullptr, L"Version Information")) {
            GetDlgItemTextA(about, 0x118, version, sizeof version);
            PostMessageW(about, WM_COMMAND, IDOK, 0);
        }
    });
    SendMessageW(window, WM_COMMAND, 1, 0);
    KillTimer(nullptr, timer);
    EXPECT_EQ(version, host.Text("ControlVersion"));
}

} // namespace
} // namespace korvane::test
