// Real clicks on the bar of a control that is connected.
#include "desktop.h"
#include "support/rtsp/rtsp_server.h"

#include <gtest/gtest.h>

#include <commctrl.h>

namespace korvane::test {
namespace {

// A button is as dark as its disc only while it is active.
HWND AwaitActive(ControlHost& host, const std::wstring& text)
{
    // The cursor goes near the screen's corner first, so that it does not rest on a button while
    // the pixel is sampled.
    MoveMouse({5, 5});
    const HWND button = AwaitText(host.ControlWindow(), text);
    // A blue value below 0x80 at (3, 12) counts as dark. The picture is taken anew on each try,
    // and a failure is recorded without ending the test, so the caller still gets the button.
    EXPECT_TRUE(PumpUntil([&] { return GetBValue(Picture::OfWindow(button).At(3, 12)) < 0x80; }));
    return button;
}

// The parameter decides whether the server offers a recording or a live stream. Both kinds begin
// with the stream already playing, so a test's request counts include the first PLAY.
template <bool kPlaysRecording>
class BarWithStream : public testing::Test {
protected:
    // A failed assertion in here keeps the test's body from running, so the bodies may rely on
    // video being there.
    void SetUp() override
    {
        host.Put("DarwinConnection", true);
        host.Put("ServerModelType", esrv7KServer);
        host.Put("Url", server.Url());
        host.Put("MP4Conversion", true);
        // The folder is relative, and the recording test looks for its file under the same name.
        host.Put("MP4Path", "out");
        host.Put("PlayMute", false);
        Click(AwaitActive(host, L"Play"));
        ASSERT_TRUE(host.WaitForEvent("OnNewVideo")) << testing::PrintToString(host.Log());
    }

    // The server is declared before the host, so it listens when the host takes its address and is
    // destroyed after it.
    const RtspServer server{{.recording = kPlaysRecording, .source = "testsrc2=s=176x144", .fps = 4}};
    ControlHost host{{.size = {410, 366}}};
};
using BarWithRecording = BarWithStream<true>;
using BarWithLiveStream = BarWithStream<false>;

TEST_F(BarWithRecording, PausesResumesSeeksAndStops)
{
    Click(AwaitActive(host, L"Pause"));
    // The wait for the request comes before the next click, which needs the bar to have changed to
    // Resume. The PLAY from the set-up is the first, so resuming makes two.
    ASSERT_TRUE(PumpUntil([&] { return server.Count("PAUSE") == 1; }));
    Click(AwaitActive(host, L"Resume"));
    ASSERT_TRUE(PumpUntil([&] { return server.Count("PLAY") == 2; }));
    AwaitActive(host, L"Pause");

    // A release beside the slider gives the drag up, and the thumb follows the stream again.
    const HWND slider = AwaitClass(host.ControlWindow(), TRACKBAR_CLASSW);
    // The position is read from the trackbar itself, so it tells what the user sees and not what
    // the stream reports.
    const auto position = [&] { return SendMessageW(slider, TBM_GETPOS, 0, 0); };
    const POINT late = OnScreen(slider, {com::ClientSize(slider).cx * 3 / 4, 10});
    MoveMouse(late);
    PressMouse();
    // The thumb jumps to the cursor while the button is held. The screenshot then dispatches
    // messages for a second, and the check after it shows that the playing stream has not pulled
    // the thumb back.
    EXPECT_TRUE(PumpUntil([&] { return position() > 7000; }));
    SaveScreenshot("bar", {host.Frame()});
    EXPECT_GT(position(), 7000);
    MoveMouse({late.x, late.y + 30});
    ReleaseMouse();
    EXPECT_TRUE(PumpUntil([&] { return position() < 7000; }));
    // The count is still two, so the abandoned drag has sent no seek.
    EXPECT_EQ(server.Count("PLAY"), 2u);

    // A press and release on the slider itself does seek, which the server sees as a third PLAY.
    // The position must then grow past the one sought, so playback goes on from there.
    Click(late);
    EXPECT_TRUE(PumpUntil([&] { return server.Count("PLAY") == 3; }));
    const auto sought = position();
    EXPECT_GT(sought, 7000);
    EXPECT_TRUE(PumpUntil([&] { return position() > sought; }));

    Click(AwaitActive(host, L"Stop"));
    EXPECT_TRUE(PumpUntil([&] { return server.Count("TEARDOWN") == 1; }));
    AwaitActive(host, L"Play");
}

TEST_F(BarWithRecording, ChangesTheVolumeAndMutes)
{
    // Half the volume puts the thumb about in the slider's middle, where the drag below takes hold
    // of it.
    host.Put("PlayVolume", 50);
    const HWND button = AwaitActive(host, L"Volume");
    const RECT home = ScreenBounds(button);
    Click(button);
    // The popup is a top-level window and no descendant of the control, hence the null parent.
    const HWND popup = AwaitClass(nullptr, L"VolumeControlPane");
    const HWND slider = FindByClass(popup, TRACKBAR_CLASSW);
    EXPECT_EQ(ScreenBounds(FindByText(popup, L"Hide Panel")).left, home.left);
    Drag(CentreOf(slider), OnScreen(slider, {0, 15}));
    EXPECT_TRUE(PumpUntil([&] { return host.Number("PlayVolume") == 0; }));
    host.Put("PlayVolume", 70);
    SaveScreenshot("volume", {host.Frame(), popup});

    Click(FindByText(popup, L"Mute"));
    EXPECT_TRUE(PumpUntil([&] { return host.Number("PlayMute") && !IsWindowVisible(popup); }));
    // While the sound is muted, a click on the volume button opens no popup.
    Click(button);
    EXPECT_FALSE(IsWindowVisible(popup));
    Click(AwaitText(host.ControlWindow(), L"Audio On"));
    EXPECT_TRUE(PumpUntil([&] { return !host.Number("PlayMute"); }));

    // In the screen's corner the popup grows up and to the left.
    SetWindowPos(host.Frame(), nullptr, 1240 - (home.left - 40), 1020 - 366, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Click(AwaitActive(host, L"Volume"));
    // The handles from the first opening serve again, so this relies on the popup being hidden and
    // shown, not created anew.
    const HWND mute = AwaitText(popup, L"Mute");
    EXPECT_LE(ScreenBounds(mute).right, ScreenBounds(button).left);
    EXPECT_LE(ScreenBounds(slider).bottom, ScreenBounds(button).top);
    SaveScreenshot("volume-in-corner", {popup});
}

TEST_F(BarWithLiveStream, StartsAndStopsARecording)
{
    Click(AwaitActive(host, L"Start MP4 Recording"));
    ASSERT_TRUE(PumpUntil([&] { return host.Number("MP4Status") == eAVIRecord; }));
    // Twelve more pictures at 4 a second give the file about three seconds of video.
    ASSERT_TRUE(host.WaitForEvent("OnNewVideo", host.Count("OnNewVideo") + 12));
    const HWND stop = AwaitActive(host, L"Stop MP4 Recording");
    SaveScreenshot("recording", {host.Frame()});
    Click(stop);
    const HWND start = AwaitActive(host, L"Start MP4 Recording");
    // The probe is repeated because the file may not be complete at once when the button changes
    // back.
    EXPECT_TRUE(PumpUntil(
        [] { return RunCommand("ffprobe -v error -show_streams out/*").output.find("mpeg4") != std::string::npos; }));

    // The button that was clicked goes down with the control, inside its own click.
    host.On("OnMP4Status", [&](const HostEvent&) { host.Destroy(); });
    Click(start);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(start); }));
}

TEST(PushToTalk, LastsAsLongAsThePressAndEndsWithTheFocus)
{
    const SimulatedCamera camera{"--family 456k --size 176x144 --fps 3 --clip 3 --tmx-talk heard"};
    ControlHost host{{.size = {410, 366}, .window = false}};
    host.Put("ControlID", 7); // has no style in the registry yet
    host.Put("TalkButtonStyle", eTalkBtnPush);
    host.Put("EnableTwoWayAudio", true);
    host.Activate();
    host.Put("RemoteIPAddr", "127.0.0.1");
    host.Put("HttpPort", camera.Port());
    host.Put("MediaType", eMediaVideo);
    ASSERT_TRUE(host.ConnectAndAwaitVideo());

    // The second way leaves the mouse button down: the focus alone must end the talk.
    const std::function<void()> ends[] = {ReleaseMouse, [&] { SetFocus(host.Frame()); }};
    size_t turn = 0;
    for (const auto& end : ends) {
        MoveMouse(CentreOf(AwaitActive(host, L"Talk")));
        PressMouse();
        // The same turn number serves for start and stop, so the n-th start is matched by an n-th
        // stop.
        ASSERT_TRUE(host.WaitForEvent("OnTalkStatus(1)", ++turn)) << testing::PrintToString(host.Log());
        // The count runs on from the turn before, so five packets beyond this value prove that the
        // present press sends sound.
        const size_t packets = camera.Count("TALK PACKET");
        EXPECT_TRUE(PumpUntil([&] { return camera.Count("TALK PACKET") >= packets + 5; }));
        SaveScreenshot("talk", {host.Frame()});
        end();
        EXPECT_TRUE(host.WaitForEvent("OnTalkStatus(2)", turn));
        EXPECT_FALSE(GetCapture());
    }
    // An empty list means that no program is recording from the sound server any more.
    EXPECT_EQ(Output("pactl list short source-outputs"), "");
    // The button is still down from the turn that ended with the focus; the next press needs it
    // up.
    ReleaseMouse();

    // A host that goes in the middle of a press takes the microphone and the hold on the cursor with it.
    const HWND talk = AwaitActive(host, L"Talk");
    host.On("OnTalkStatus", [&](const HostEvent&) { host.Destroy(); });
    // Finding the button moved the cursor away, so it has to come back before the press.
    MoveMouse(CentreOf(talk));
    PressMouse();
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(talk); }));
    EXPECT_FALSE(GetCapture());
    EXPECT_TRUE(PumpUntil([] { return Output("pactl list short source-outputs").empty(); }));
    ReleaseMouse();
}

} // namespace
} // namespace korvane::test
