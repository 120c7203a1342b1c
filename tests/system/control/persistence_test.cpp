// The property stream and the property bag.
#include "foundation/base/text.h"
#include "support/host/control_host.h"

#include <gmock/gmock.h>
#include <shlwapi.h>

#include <cstring>

namespace korvane::test {
namespace {

// The stream as documents hold it, a line for each section. B is a Boolean of two bytes, H the low half of a number,
// N a number of four bytes and T a text.
const char* const kLayout[] = {
    "T:Url T:RemoteIPAddr N:ControlPort T:DigitalInURL T:DigitalOutURL B:Display B:MDEditMode T:GetMDParmUrl "
    "N:HttpPort T:Language T:PresetURL T:PtzURL T:RecallURL N:ReconnectionWait N:ConnectionProtocol "
    "B:AutoReconnect N:ClickEventHandler T:SetMDParmUrl B:Stretch T:UartURL T:UserName B:Deblocking "
    "B:NotifyNewAudio B:DisplayErrorMsg B:ReadSettingByParam B:ForceGDI B:GDIUseStretchBlt B:DDrawOnePass "
    "B:IgnoreBorder B:IgnoreCaption N:IndexSize N:MaxFileSize B:CircularMode B:UserDateFormat N:DisplayTimeFormat "
    "N:MaxLocationSize B:DigitalZoomEnableChk N:DigitalZoomFactor N:DigitalZoomX N:DigitalZoomY "
    "B:DigitalZoomEnabled B:DecodeAV N:PreEventTime N:PostEventTime N:EventTypes N:CurrentControlCam "
    "N:ControlType N:ConnectionTimeout N:LeftTitleSpace N:RightTitleSpace B:NotifyVideoData N:NotifyImageFormat "
    "N:TitleBarColor N:TitleTextColor N:StreamingOption N:ControlID T:RegSubKey N:ReadWriteTimeout N:PlayVolume "
    "N:PlayMute N:JpegQuality N:JpegSecsPerFrame T:JpegURL N:RegkeyRoot B:WheelEventHandler T:AVIPath "
    "N:PanelButtonStyle T:BitmapFile B:AutoAVISettings N:AVIVideoFrameRate B:AVIVideoSizeByStream N:AVIVideoWidth "
    "N:AVIVideoHeight N:ServerModelType",
    "B:NotifyAudioPacket B:NotifyVideoPacket N:VideoSize2K N:VideoQuality2K N:MicMute N:ControlButtonOpts",
    "N:MediaType B:DisplayMotionFrame",
    "B:ForceNonYUV N:DisplayPeriod B:DBHierarchy B:AutoServerModelType H:PreBufferMemorySize",
    "T:AVIFilePathName B:AVIManualNaming N:AVIMaxFileSize N:AVIMaxFileTimeLength N:AVIRecordTimeout "
    "B:DisplayLastImage B:HideConnectIP",
    "N:ViewStream B:DarwinConnection",
    "B:EnableRTSPProxy T:RTSPProxyAddress N:RTSPProxyPort N:HTTPProxyType T:HTTPProxyAddress N:HTTPProxyPort "
    "T:HTTPProxyUserName T:HTTPProxyPassword",
    "B:EnableTwoWayAudio B:DecodeSnapshot",
    "B:IgnoreSSLCertificate B:EnableSSL",
    "B:Deinterlace N:MaxReconnectionCount",
    "N:MicVolume B:AutoStartConnection B:FlipMaskWnd B:MirrorMaskaWnd B:ParseIPFromUrl",
    "B:MDEditMode T:GetMD T:SetMD T:DarwinExtraPath",
    "B:StretchFullScreen",
    "B:MP4Conversion T:MP4Path T:MP4Prefix B:BeRightClickEventHandler B:EnableJoystick N:UpdateJoystickInterval "
    "N:JoystickSpeedLvs",
    "N:StreamingBufferTime B:AntiTearing T:Url2 N:MaxDigitalZoomFactor",
};

struct Field {
    char kind;
    std::string name;
};

std::vector<Field> FieldsOf(std::string_view section)
{
    std::vector<Field> fields;
    while (!section.empty()) {
        const std::string_view word = TakeUntil(section, ' ');
        fields.push_back({word[0], std::string{word.substr(2)}});
    }
    return fields;
}

// Gives every field a value that is not its default; `pattern` decides which Booleans are set.
void Scramble(ControlHost& host, int pattern)
{
    const std::map<std::string, Value> constrained = {{"ConnectionProtocol", 1},
                                                      {"ServerModelType", 5},
                                                      {"CurrentControlCam", 3},
                                                      {"PlayMute", true},
                                                      {"MicMute", false},
                                                      {"AVIVideoFrameRate", 7},
                                                      {"AVIVideoWidth", 640},
                                                      {"AVIVideoHeight", 480},
                                                      {"MaxLocationSize", 9000},
                                                      {"PlayVolume", 11},
                                                      {"MicVolume", 12},
                                                      {"JpegQuality", 13},
                                                      {"MaxDigitalZoomFactor", 900},
                                                      {"DigitalZoomFactor", 150},
                                                      {"DigitalZoomEnableChk", true},
                                                      {"RegSubKey", "SOFTWARE\\Korvane\\Saved"}};
    host.Put("ServerModelType", 5); // first, since it resets the port
    int index = 0;
    for (const char* section : kLayout) {
        for (const auto& [kind, name] : FieldsOf(section)) {
            ++index;
            if (constrained.contains(name))
                host.Put(name, constrained.at(name));
            else if (kind == 'T')
                host.Put(name, "é" + std::to_string(index));
            else
                host.Put(name, kind == 'B' ? Value{(index >> pattern & 1) != 0} : Value{1000 + index});
        }
    }
    host.Put("MediaType", 2); // last, since it sets ReadSettingByParam
}

Bytes ExpectedStream(ControlHost& host)
{
    Bytes bytes;
    const auto append = [&](const void* data, size_t size) {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    };
    const auto number = [&](uint32_t value, size_t size = 4) { append(&value, size); };
    for (const char* section : kLayout) {
        number(0x38145976);
        for (const auto& [kind, name] : FieldsOf(section)) {
            const Value value = host.Get(name);
            if (name == "HTTPProxyPassword") {
                number(0);
            } else if (kind == 'T') {
                number(SysStringByteLen(value.bstrVal) + 2);
                append(value.bstrVal, SysStringByteLen(value.bstrVal) + 2);
            } else {
                number(kind == 'N' && value.vt == VT_BOOL ? -value.Number() : value.Number(), kind == 'N' ? 4 : 2);
            }
        }
    }
    return bytes;
}

Bytes Save(ControlHost& host)
{
    ComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
    EXPECT_EQ(host.As<IPersistStreamInit>()->Save(stream.get(), TRUE), S_OK);
    ULARGE_INTEGER size{};
    IStream_Size(stream.get(), &size);
    IStream_Reset(stream.get());
    Bytes bytes(size.LowPart);
    stream->Read(bytes.data(), bytes.size(), nullptr);
    return bytes;
}

HRESULT Load(ControlHost& host, ByteView bytes)
{
    ComPtr<IStream> stream;
    *stream.put() = SHCreateMemStream(bytes.data(), bytes.size());
    return host.As<IPersistStreamInit>()->Load(stream.get());
}

TEST(Persistence, TheStreamHasItsLayoutAndRoundTrips)
{
    // Over these patterns no two Booleans agree throughout, so no two can be swapped unnoticed.
    for (int pattern = 0; pattern < 7; ++pattern) {
        ControlHost saved{{.window = false}};
        Scramble(saved, pattern);
        const Bytes stream = Save(saved);
        ASSERT_EQ(stream, ExpectedStream(saved));

        ControlHost loaded{{.window = false}};
        ASSERT_EQ(Load(loaded, stream), S_OK);
        ASSERT_EQ(ExpectedStream(loaded), stream);
        EXPECT_EQ(loaded.Number("EffectiveModelType"), esrv7KServer);
    }
}

TEST(Persistence, AStreamMayEndBetweenSectionsButNotInsideOne)
{
    ControlHost saved{{.window = false}};
    saved.Put("Url", "/saved");
    saved.Put("MediaType", eMediaAudio);
    const Bytes stream = Save(saved);
    const Bytes marker{stream.begin(), stream.begin() + 4};
    std::vector<size_t> starts;
    for (auto at = stream.begin(); (at = std::search(at, stream.end(), marker.begin(), marker.end())) != stream.end();
         ++at)
        starts.push_back(at - stream.begin());
    ASSERT_EQ(starts.size(), std::size(kLayout));

    ControlHost host{{.window = false}};
    for (size_t size = 0; size < stream.size(); ++size) {
        const size_t start = *std::prev(std::ranges::upper_bound(starts, size));
        ASSERT_EQ(Load(host, ByteView{stream}.first(size)), size < start + marker.size() ? S_OK : E_FAIL) << size;
        ASSERT_EQ(host.Text("Url"), size < starts[1] ? "" : "/saved") << size;
        ASSERT_EQ(host.Number("MediaType"), size < starts[3] ? eMediaAV : eMediaAudio) << size;
    }

    for (const uint32_t urlLength : {13u, 0x10002u, 0xFFFFFFFEu}) {
        Bytes damaged = stream;
        damaged.resize(0x20000);
        std::memcpy(&damaged[4], &urlLength, sizeof urlLength);
        EXPECT_EQ(Load(host, damaged), E_FAIL) << urlLength;
    }
    EXPECT_EQ(Load(host, Bytes(100, 'x')), S_OK);
    EXPECT_EQ(host.As<IPersistStreamInit>()->Load(nullptr), E_POINTER);
}

TEST(Persistence, AStorageCarriesTheSameStream)
{
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgCreateDocfile(L"document.stg", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, storage.put()),
              S_OK);
    ControlHost saved{{.window = false}};
    ControlHost loaded{{.window = false}};
    Scramble(saved, 0);
    ASSERT_EQ(saved.As<IPersistStorage>()->Save(storage.get(), TRUE), S_OK);
    ASSERT_EQ(loaded.As<IPersistStorage>()->Load(storage.get()), S_OK);
    EXPECT_EQ(Save(loaded), Save(saved));
}

TEST(Persistence, TheBagRoundTripsAsTextsAndKeepsNoPassword)
{
    ControlHost saved{{.window = false}};
    Scramble(saved, 1);
    saved.Put("Password", "secret");
    saved.Put("RegkeyRoot", 0); // the one field that only the stream has
    SIZEL extent{1234, 567};
    saved.As<IOleObject>()->SetExtent(DVASPECT_CONTENT, &extent);
    const auto bag = PropertyBag::Make();
    ASSERT_EQ(saved.As<IPersistPropertyBag>()->Save(bag.get(), TRUE, TRUE), S_OK);
    EXPECT_EQ(bag->values.size(), 141u);
    EXPECT_EQ(bag->values["Password"].Text() + bag->values["HTTPProxyPassword"].Text(), "");

    for (auto& [name, value] : bag->values)
        value = value.Text();
    bag->values.erase("ControlPort"); // leaves "RemotePort", which comes before the family
    ControlHost loaded{{.window = false}};
    ASSERT_EQ(loaded.As<IPersistPropertyBag>()->Load(bag.get(), nullptr), S_OK);
    for (const char* section : kLayout) {
        for (const Field& field : FieldsOf(section))
            EXPECT_EQ(loaded.Text(field.name), saved.Text(field.name)) << field.name;
    }
    loaded.As<IOleObject>()->GetExtent(DVASPECT_CONTENT, &extent);
    EXPECT_EQ(extent.cy, 567);
}

} // namespace
} // namespace korvane::test
