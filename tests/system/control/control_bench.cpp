// MJPEG on loopback, from Connect to the screen and back to Disconnect. The server is in this process, so that both
// ends of a frame's way are timed by one clock.
#include "com/gdi.h"
#include "support/bench.h"
#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"

#include <winsock2.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace korvane::test {
namespace {

// Measures how long the control takes to connect, show a frame and disconnect, and how much memory
// each further control costs. `ManualCamera` sends red and blue frames on demand, and
// `MillisecondsUntil` watches one pixel of the screen until the expected colour is there. Server,
// message pump and clock share one thread, so Connect has to return before the server accepts.
// Results go out through `ReportFigure`, and a failed `Require` throws and ends the run, since
// nothing catches it.
void Require(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error{what};
}

std::string SolidPicture(const std::string& color)
{
    // One flat colour fills the frame, so a single pixel tells which frame is showing.
    return Generated("solid-" + color + ".jpg", "convert -size 640x480 xc:" + color + " -sampling-factor 2x2 jpg:$OUT");
}

// Serves one stream at a time, a frame whenever it is told to.
class ManualCamera {
public:
    ManualCamera()
    {
        const sockaddr_in address{AF_INET, htons(port), {{{127, 0, 0, 1}}}};
        Require(bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "bind");
        // Listening from the start lets a connection wait in the backlog, so the client can
        // connect before `Accept` is called on the same thread.
        listen(listener_, 1);
    }

    // Blocks until a client has connected and sent something. The request is read but not looked
    // at, as the reply is the same for any.
    void Accept()
    {
        // The new peer is accepted before the previous one is closed. The first time there is
        // none, and closing INVALID_SOCKET merely returns an error.
        closesocket(std::exchange(peer_, accept(listener_, nullptr, nullptr)));
        const int on = 1;
        // Without this, the end of a frame could be held back until earlier data is acknowledged,
        // and the wait would count as latency.
        setsockopt(peer_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        char request[2048];
        recv(peer_, request, sizeof request, 0);
        Send("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n");
    }

    // The length lets a reader know that the frame is whole. The next boundary comes only with the
    // next frame, so waiting for it would add the sender's pause to the figure.
    void SendFrame(const std::string& jpeg)
    {
        Send("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n" +
             jpeg + "\r\n");
    }

    const uint16_t port = FreePort();

private:
    void Send(const std::string& bytes) { send(peer_, bytes.data(), bytes.size(), 0); }

    const SOCKET listener_ = socket(AF_INET, SOCK_STREAM, 0);
    SOCKET peer_ = INVALID_SOCKET;
};

// Milliseconds from `since` until the middle of the control has that colour.
double MillisecondsUntil(HWND window, COLORREF color, double since)
{
    POINT middle{300, 250};
    ClientToScreen(window, &middle);
    // The DC of the whole screen, so what counts is what has been displayed, not what the control
    // has drawn internally.
    const WindowDc screen{nullptr};
    while (!SameColor(GetPixel(screen, middle.x, middle.y), color)) {
        Require(WallSeconds() - since < 30, "the picture never came");
        // Nothing else pumps this thread's messages while the loop waits. The pause of 1 ms after
        // it limits how finely the result can be read.
        for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);)
            DispatchMessageW(&message);
        Sleep(1);
    }
    return (WallSeconds() - since) * 1000;
}

// Takes a copy because it sorts. Five values give the third smallest, and a hundred give the 51st,
// the upper of the middle two. The list must not be empty.
double Median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

void PointAt(ControlHost& host, uint16_t port)
{
    host.Put("ServerModelType", esrv2KServer);
    host.Put("Url", "http://127.0.0.1:" + std::to_string(port) + "/video.mjpg");
}

// 10 wider and 66 taller than the picture.
constexpr SIZE kWindowFor640x480{650, 546};

void MeasureTimes()
{
    const std::pair<COLORREF, std::string> frames[] = {{RGB(255, 0, 0), ReadText(SolidPicture("red"))},
                                                       {RGB(0, 0, 255), ReadText(SolidPicture("blue"))}};
    ManualCamera camera;
    ControlHost host{{.size = kWindowFor640x480}};
    PointAt(host, camera.port);
    const HWND window = host.ControlWindow();

    std::vector<double> firstPictures, disconnects, latencies;
    for (int connection = 0; connection < 5; ++connection) {
        double start = WallSeconds();
        host.Call("Connect");
        camera.Accept();
        camera.SendFrame(frames[0].second);
        firstPictures.push_back(MillisecondsUntil(window, frames[0].first, start));
        // Only the first connection runs the 200 frames. Red is on screen already, so index 1
        // sends blue and the colours alternate up to red at 200; a repeated colour would be found
        // at once and measure nothing.
        for (int index = 1; connection == 0 && index <= 200; ++index) {
            camera.SendFrame(frames[index % 2].second);
            // The clock is read after `SendFrame` has returned, so the time starts at the last
            // byte handed to the socket.
            latencies.push_back(MillisecondsUntil(window, frames[index % 2].first, WallSeconds()));
        }
        // The server is silent by now.
        start = WallSeconds();
        host.Call("Disconnect");
        disconnects.push_back((WallSeconds() - start) * 1000);
        // Waits for black, and drops the time. Otherwise the red left on screen would pass for the
        // first picture of the next connection.
        MillisecondsUntil(window, RGB(0, 0, 0), start);
    }
    ReportFigure("Connect to the first picture, the first time", "ms", firstPictures[0], "target", 300);
    ReportFigure("Connect to the first picture, median", "ms", Median(firstPictures), "target", 300);
    ReportFigure("last byte to screen, first 100 frames", "ms", Median({latencies.begin(), latencies.begin() + 100}),
                 "target", 40);
    ReportFigure("last byte to screen, next 100 frames", "ms", Median({latencies.begin() + 100, latencies.end()}),
                 "target", 40);
    ReportFigure("Disconnect from a silent server, worst", "ms", std::ranges::max(disconnects), "target", 500);
}

void MeasureMemory()
{
    constexpr int kControls = 4;
    const SimulatedCamera camera{"--family 2k --size 640x480 --fps 1 --clip 5"};
    // Kept outside the loop so that all the controls are alive together when the total is read.
    std::optional<ControlHost> hosts[kControls];
    double withOne = 0;
    for (int index = 0; index < kControls; ++index) {
        // Places them two by two: (0, 0), (630, 0), (0, 470) and (630, 470).
        ControlHost& host = hosts[index].emplace(HostOptions{kWindowFor640x480, {index % 2 * 630, index / 2 * 470}});
        PointAt(host, camera.Port());
        Require(host.ConnectAndAwaitVideo() && host.WaitForEvent("OnNewVideo", 5), "no video");
        // The baseline includes what the process pays once, so the difference, divided by 3, is
        // the cost of the later controls alone.
        if (index == 0)
            withOne = ResidentMegabytes();
    }
    ReportFigure("memory of each further control at 640 x 480", "MB", (ResidentMegabytes() - withOne) / (kControls - 1),
                 "target", 25);
}

} // namespace
} // namespace korvane::test

int main()
{
    WSADATA sockets;
    // Has to come before `MeasureTimes`, whose camera opens its sockets in its constructor.
    WSAStartup(MAKEWORD(2, 2), &sockets);
    korvane::test::MeasureTimes();
    korvane::test::MeasureMemory();
}
