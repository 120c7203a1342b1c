// Whether using the bar costs frames, and whether opening its windows leaks.
#include "desktop.h"
#include "support/bench.h"
#include "support/host/gui_objects.h"

namespace korvane::test {
namespace {

// A leak of one object per round shows up as about 200 more, which stands out from a stray one or
// two.
constexpr int kRounds = 200;
constexpr int kWarmUpRounds = 5;

// While xdotool repeats these actions.
double FramesPerSecond(ControlHost& host, const std::string& actions)
{
    // The shell loop replays the actions until xdotool fails, beside this thread, which has to
    // keep pumping messages for frames to be counted.
    const Peer user{"while xdotool " + actions + "; do :; done"};
    PumpFor(1s);
    const size_t frames = host.Count("OnNewVideo");
    const double start = WallSeconds();
    PumpFor(6s);
    // Divides by the time that really passed, as pumping may overrun: 60 frames in 6.0 s give 10
    // fps, in 6.3 s about 9.5.
    return (host.Count("OnNewVideo") - frames) / (WallSeconds() - start);
}

// The end is exclusive: 0 to 80 in steps of 4 makes 20 moves and at least 0.4 s a pass. Screen
// positions are fixed here, so the window must not move while the actions repeat.
std::string Sweep(HWND window, int y, int fromX, int toX)
{
    std::string actions;
    for (int x = fromX; x < toX; x += 4) {
        const POINT at = OnScreen(window, {x, y});
        actions += "mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " sleep 0.02 ";
    }
    return actions;
}

void MeasureFrameRates(ControlHost& host)
{
    PumpFor(5s); // the frames that queued up during the start would count
    // The baseline runs the same xdotool loop, only without moving the mouse.
    const double atRest = FramesPerSecond(host, "sleep 1");
    const HWND bar = AwaitClass(host.ControlWindow(), L"ScrollPane");
    ReportFigure("frames while hovering over the bar", "fps", FramesPerSecond(host, Sweep(bar, 20, 0, 80)), "at rest",
                 atRest);

    host.Put("DigitalZoomEnabled", true);
    host.Put("DigitalZoomFactor", 200);
    Click(AwaitText(bar, L"Digital zoom"));
    const HWND navigator = AwaitClass(AwaitClass(nullptr, L"DigitalZoomPane"), L"DigitalZoomRect");
    MoveMouse(CentreOf(navigator));
    // The button stays down through the whole measurement, which turns the sweep's moves into a
    // drag.
    PressMouse();
    ReportFigure("frames while dragging the zoom", "fps", FramesPerSecond(host, Sweep(navigator, 60, 40, 130)),
                 "at rest", atRest);
    ReleaseMouse();
    host.Call("OpenDigitalZoomEditWnd");
}

void MeasureLeaks(const std::string& name, const std::function<void()>& openAndClose)
{
    // Whatever the first openings allocate once and keep belongs to the baseline, not to the
    // growth.
    for (int round = 0; round < kWarmUpRounds; ++round)
        openAndClose();
    const int objects = GdiObjectCount();
    const int windows = WindowCount();
    const double memory = ResidentMegabytes();
    for (int round = 0; round < kRounds; ++round)
        openAndClose();
    const std::string what = name + " opened " + std::to_string(kRounds) + " times: more ";
    ReportFigure(what + "GDI objects", "", GdiObjectCount() - objects);
    ReportFigure(what + "windows", "", WindowCount() - windows);
    ReportFigure(what + "memory", "MB", ResidentMegabytes() - memory);
}

void OpenAndCancelSettings(ControlHost& host)
{
    // Set before the command is sent, because sending may not return until the dialog is closed. A
    // timer without a window fires from any message loop on this thread, the dialog's included.
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) WINAPI {
        if (const HWND dialog = FindByText(nullptr, L"Joystick Settings"))
            SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    SendMessageW(host.ControlWindow(), WM_COMMAND, 0, 0);
    KillTimer(nullptr, timer);
}

void Run()
{
    // Declared before the host, so it outlives it. Its 10 fps is the ceiling for the frame rates.
    const SimulatedCamera camera{"--family 2k --size 160x120 --fps 10"};
    ControlHost host;
    host.Put("ServerModelType", esrv2KServer);
    host.Put("Url", camera.Url("/video.mjpg"));
    host.ConnectAndAwaitVideo();
    MeasureFrameRates(host);
    host.Call("Disconnect");

    const auto switching = [&](const char* method, std::vector<Value> open, std::vector<Value> close) {
        // Copies the method and arguments, which are gone once switching returns; only the host is
        // held by reference.
        return [=, &host] {
            host.Call(method, open);
            PumpFor(20ms);
            host.Call(method, close);
            PumpFor(20ms);
        };
    };
    MeasureLeaks("volume popup", switching("OpenVolumeEditWnd", {}, {}));
    MeasureLeaks("zoom popup", switching("OpenDigitalZoomEditWnd", {}, {}));
    MeasureLeaks("full screen", switching("SetFullScreen", {true}, {false}));
    MeasureLeaks("joystick settings", [&] { OpenAndCancelSettings(host); });
}

} // namespace
} // namespace korvane::test

int main()
{
    korvane::test::Run();
}
