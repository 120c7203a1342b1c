// The control's logic that no camera on loopback reaches, on a control without a window.
#include "control/connection.h"
#include "control/display.h"
#include "control/family.h"
#include "control/features/caption.h"
#include "control/features/notifications.h"
#include "control/features/overlay.h"
#include "control/features/talk.h"
#include "control/registry_settings.h"
#include "control/server.h"
#include "control/time_util.h"
#include "control/timed_message_box.h"
#include "foundation/base/text.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

class Control : public testing::Test {
protected:
    void Renew()
    {
        object_ = CKorvaneCtrl::kClass.create(nullptr);
        ctrl = static_cast<CKorvaneCtrl*>(com::Query<IKorvaneCtrl>(object_.get()).get());
    }
    void SetUp() override { Renew(); }

    CKorvaneCtrl* ctrl = nullptr;

private:
    ComPtr<IUnknown> object_;
};

TEST_F(Control, ChoosesWhatEachFamilyOffers)
{
    constexpr auto kHttp = StreamProtocol::Http;
    const struct {
        EServerModelType family;
        EConnProtocol wanted;
        EMediaType media;
        bool inPage;
        StreamProtocol protocol;
        uint32_t bits;
    } cases[] = {
        {esrv2KServer4Ch, eProtUDP, eMediaAV, false, kHttp, kMediaVideo},
        {esrv3KServer, eProtUDP, eMediaVideo, false, StreamProtocol::Udp, kMediaBoth},
        {esrv3KServer, eProtHTTP, eMediaAV, false, kHttp, kMediaVideo},
        {esrv456KServer, eProtTCP, eMediaAudio, false, kHttp, kMediaAudio},
        {esrv7KDualStream, eProtMulticast, eMediaVideo, false, StreamProtocol::Multicast, kMediaVideo},
        // In a page the registry decides, and an empty one leaves it to the family.
        {esrv7KServer, eProtHTTP, eMediaVideo, true, StreamProtocol::Udp, kMediaBoth},
        {esrv3KServer, eProtUDP, eMediaAV, true, StreamProtocol::Tcp, kMediaBoth},
    };
    for (const auto& row : cases) {
        Renew();
        ctrl->put_ServerModelType(row.family);
        ctrl->put_ConnectionProtocol(row.wanted);
        ctrl->connection.wantedMedia = row.media;
        ctrl->server.siteReady = row.inPage;
        const StreamChoice choice = ChooseProtocolAndMedia(*ctrl);
        EXPECT_EQ(std::pair(choice.protocol, choice.media), std::pair(row.protocol, row.bits)) << &row - cases;
    }
}

TEST_F(Control, TakesItsFamilyAndPagesFromADetectedModel)
{
    const struct {
        const char* model;
        uint32_t flags;
        EServerModelType type;
        EServerModelType effective;
        const wchar_t* presetPage;
    } cases[] = {
        {"KV2400-QNMR", kDetectedServer, esrv2KServer4Ch, esrv2KServer4Ch, L"/cgi-bin/preset.cgi"},
        {"KV3100-QNMR-0100a", kDetectedServer, esrv3KServer, esrv3KServer, L"/setup/preset.cgi"},
        {"QK5100-QNMR", kDetectedServer, esrv7KServer, esrv7KServer, L"/cgi-bin/admin/preset.cgi"},
        {"", kDetectedFromParameterPage | kDetectedJpegOnly, esrv7KDualStream, esrv2KServer,
         L"/cgi-bin/operator/preset.cgi"},
        {"x", kDetectedServer, esrv2KServer, esrv456KServer, L"/cgi-bin/admin/preset.cgi"},
    };
    for (const auto& row : cases) {
        Renew();
        OnServerModelDetected(*ctrl, row.model, row.flags);
        EXPECT_EQ(ctrl->family.modelType, row.type) << row.model;
        EXPECT_EQ(ctrl->family.effectiveType, row.effective) << row.model;
        EXPECT_EQ(GetEffectiveUrl(*ctrl, Page::Preset), row.presetPage) << row.model;
    }

    SetUrl(*ctrl, L"rtsp://cam:8554/");
    EXPECT_EQ(GetEffectiveUrl(*ctrl, Page::Ptz), L"/cgi-bin/camctrl.cgi");
    OnServerModelDetected(*ctrl, "", kDetectedFromParameterPage | kDetectedServer);
    EXPECT_EQ(ctrl->server.controlPort, 8554);
}

// Each transport once in a round, from the one asked for and then in the order UDP, TCP, HTTP, and then the
// reconnection wait; the next round begins with the one asked for again. An RTSP camera may take any unicast
// transport; the older families roll to HTTP alone.
TEST_F(Control, RollsThroughEachTransportOnceARound)
{
    using enum StreamProtocol;
    using Round = std::vector<StreamProtocol>;
    const std::pair<EServerModelType, std::vector<Round>> cases[] = {
        {esrv7KServer, {{Udp, Tcp, Http}, {Udp, Tcp, Http}}},
        {esrv3KServer, {{Udp, Http}, {Udp, Http}}},
    };
    for (const auto& [family, rounds] : cases) {
        Renew();
        ctrl->put_ServerModelType(family);
        ctrl->put_ConnectionProtocol(eProtUDP);
        for (const Round& round : rounds) {
            Round tried;
            for (Attempt attempt = Attempt::Automatic; tried.size() < 5; attempt = Attempt::Rolling) {
                tried.push_back(ChooseProtocolAndMedia(*ctrl).protocol);
                BeginAttempt(*ctrl, attempt);
                HandleStreamStatus(*ctrl, stream_status::Failure{kStreamErrTransportBlocked});
                HandleStreamStatus(*ctrl, stream_status::Closed{});
                if (!ctrl->connection.rollingPending)
                    break;
            }
            EXPECT_EQ(tried, round) << family;
        }
    }
}

TEST_F(Control, WaitsForABusyHostOnceAndNotForEveryFrame)
{
    NotificationSlot& slot = ctrl->notifications.pictureSlot;
    ctrl->connection.status = ctrlRunning;
    ASSERT_TRUE(slot.free.Wait(0)); // as during an event that does not return
    const ULONGLONG start = GetTickCount64();
    FrameHeader frame;
    for (frame.seconds = 1; frame.seconds <= 40; ++frame.seconds)
        NotifyPicture(*ctrl, frame, {});
    EXPECT_LT(GetTickCount64() - start, 40 * 1000u);
    EXPECT_EQ(slot.seconds, 0u);

    slot.free.Set();
    NotifyPicture(*ctrl, frame, {});
    EXPECT_EQ(slot.seconds, frame.seconds);
    EXPECT_FALSE(slot.overdue);
}

TEST_F(Control, GivesAnUntrustedCallersCredentialsToItsOwnServerOnly)
{
    SetUrl(*ctrl, L"http://ann:a%3Ab@cam:8080/");
    const auto target = [&](const wchar_t* request) {
        const RequestTarget to = GetRequestCredentials(*ctrl, request);
        return Format("%s %s:%s@%s:%d%s", to.ssl ? "ssl" : "plain", to.user.c_str(), to.password.c_str(),
                      to.host.c_str(), to.port, to.path.c_str());
    };
    EXPECT_EQ(target(L"https://other/x"), "ssl ann:a:b@other:443/x");
    ctrl->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                    INTERFACESAFE_FOR_UNTRUSTED_CALLER);
    EXPECT_EQ(target(L"/x?y"), "plain ann:a:b@cam:8080/x?y");
    EXPECT_EQ(target(L"http://CAM/x"), "plain ann:a:b@CAM:8080/x");
    EXPECT_EQ(target(L"http://other"), "plain :@other:80/");
    EXPECT_EQ(target(L"cam@other/x"), "plain :@other:80/x");
    EXPECT_EQ(target(L"http://bob:pw@other:81/x"), "plain bob:pw@other:81/x");
}

TEST_F(Control, WritesItsCaption)
{
    const auto text = [](const CaptionText& caption) { return com::ToAnsi(caption); };
    ctrl->connection.currentProtocol = eProtMulticast;
    ctrl->connection.currentMedia = eMediaAV;
    ctrl->talk.phase = TalkPhase::Talking;
    EXPECT_EQ(text(GetTitleText(CaptionReach{*ctrl}, L"Lobby")), "Lobby");
    ctrl->put_ServerModelType(esrv7KServer);
    EXPECT_EQ(text(GetTitleText(CaptionReach{*ctrl}, L"Lobby")), "Lobby(MCAST-AVT)");
    ctrl->talk.phase = TalkPhase::Idle;

    const std::tm time{.tm_sec = 9, .tm_min = 7, .tm_hour = 13, .tm_mday = 5, .tm_mon = 0, .tm_year = 109};
    EXPECT_EQ(text(FormatDateTimeText({.userDateFormat = false, .timeFormat = eTimeFmtNormal}, time)),
              "2009/01/05 13:07:09");
    EXPECT_EQ(text(FormatPlaybackTime(3700, 4000)), "01:01:40");
    EXPECT_EQ(text(FormatPlaybackTime(300, 600)), "05:00");
}

TEST_F(Control, CentresOrCutsAPictureThatIsNotStretched)
{
    StoreVideoArea(*ctrl, {410, 230});
    ctrl->put_Stretch(VARIANT_FALSE);
    const auto [to, from, centred] = GetPictureRects(*ctrl, {320, 240});
    EXPECT_EQ(std::tuple(to.left, to.top, to.right, to.bottom), std::tuple(45, 25, 365, 225));
    EXPECT_EQ(std::tuple(from.left, from.top, from.right, from.bottom), std::tuple(0, 20, 320, 220));
    EXPECT_TRUE(centred);
}

TEST_F(Control, StoresAnAudioFormatWithItsExtraBytesAndRefusesAnOversizedOne)
{
    CRegistrySettings& registry = ctrl->registry;
    registry.root = eRegCurrentUser;
    ASSERT_TRUE(registry.SaveAudioFormat({{WAVE_FORMAT_GSM610, 1, 8000, 1625, 65, 0, 2}, {0x40, 0x01}}));
    const auto key = com::RegKey::Create(HKEY_CURRENT_USER, L"SOFTWARE\\Korvane\\Wdsdk0\\AudioCompressor");
    EXPECT_EQ(key.ReadNumber(L"SameplesPerSec"), 8000u);
    const StoredAudioFormat loaded = registry.LoadAudioFormat();
    EXPECT_EQ(loaded.format.nBlockAlign, 65);
    EXPECT_EQ(loaded.extra[1], 0x01);
    key.WriteNumber(L"cbSize", 257);
    EXPECT_EQ(registry.LoadAudioFormat().format.wFormatTag, 0);
}

TEST(TimeUtil, CountsSecondsAcrossLeapDaysAndNeverBackwards)
{
    const SYSTEMTIME february{2008, 2, 0, 28, 23, 59, 50};
    const SYSTEMTIME march{2008, 3, 0, 1, 0, 0, 10};
    EXPECT_EQ(TimeUtil_DiffSeconds(february, march), 86420);
    EXPECT_EQ(TimeUtil_DiffSeconds(march, february), 0);
    EXPECT_EQ(TimeUtil_DiffSeconds(march, {2100, 1, 0, 1}), INT32_MAX);
    EXPECT_EQ(TimeUtil_DaysInMonth(2100, 2), 28);
}

TEST(TimedMessageBox, ClosesItselfAndNotTheHostsOwnDialog)
{
    const HWND hostDialog = com::CreateStockWindow(
        L"#32770", {.bounds = {0, 0, 100, 100}, .style = WS_POPUP | WS_VISIBLE, .exStyle = WS_EX_TOPMOST});
    bool answered = true;
    EXPECT_EQ(TimedMessageBoxA(MB_YESNO, "Go on?", "Question", 2000, IDNO, nullptr, " (%d)", &answered), IDNO);
    EXPECT_FALSE(answered);
    EXPECT_EQ(TimedMessageBoxW(MB_YESNO, L"Go on?", L"Question", 1000, IDOK, nullptr), IDYES) << "its first button";
    EXPECT_TRUE(DestroyWindow(hostDialog));
}

} // namespace
} // namespace korvane
