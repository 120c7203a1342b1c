// The whole control beside ffplay: on the same display, with the same streams, and timed by what the screen shows.
#include "com/gdi.h"
#include "foundation/base/text.h"
#include "support/bench.h"
#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>

namespace korvane::test {
namespace {

constexpr SIZE kSize{320, 240};
constexpr int kFps = 10;
constexpr int kLoopSeconds = 2;
constexpr int kColumns = 4, kRows = 4;

// Over a moving picture: a patch that is always there, and a lamp that lights when the clip begins again.
constexpr char kSource[] = "testsrc2,drawbox=0:0:64:64:magenta:fill,drawbox=64:0:64:64:black:fill,"
                           "drawbox=64:0:64:64:white:fill:enable=lt(n\\,5)";
constexpr POINT kPatch{32, 32}, kLamp{96, 32};
constexpr COLORREF kMagenta = RGB(255, 0, 255), kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

double EpochSeconds()
{
    return std::chrono::duration<double>{std::chrono::system_clock::now().time_since_epoch()}.count();
}

POINT PlaceOf(int stream)
{
    return {stream % kColumns * kSize.cx, stream / kColumns * kSize.cy};
}

// The moment at which a spot of a stream's window has that colour.
double Await(int stream, POINT spot, COLORREF color)
{
    const com::WindowDc screen{nullptr};
    const POINT place = PlaceOf(stream);
    for (const double start = WallSeconds(); !SameColor(GetPixel(screen, place.x + spot.x, place.y + spot.y), color);) {
        if (WallSeconds() - start > 120)
            throw std::runtime_error{"the picture never came"};
        MsgWaitForMultipleObjectsEx(0, nullptr, 2, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);)
            DispatchMessageW(&message);
    }
    return EpochSeconds();
}

// What /proc says of the sandbox's processes whose names are one of `names`, "ffplay|Xvfb".
double SumOver(const std::string& names, const char* file, const char* program)
{
    return std::stod(
        Output(Format("for p in $(pgrep -x '%s'); do cat /proc/$p/%s; done | awk '%s END { print sum + 0 }'",
                      names.c_str(), file, program)));
}

// User and system time of all their threads; the name in front may hold spaces, so fields are counted after it.
double CpuSecondsOf(const std::string& names)
{
    static const double ticks = std::stod(Output("getconf CLK_TCK"));
    return SumOver(names, "stat", "{ sub(/.*\\) /, \"\"); sum += $12 + $13 }") / ticks;
}

// What the processes share is counted once.
double MegabytesOf(const std::string& names)
{
    return SumOver(names, "smaps_rollup", "/^Pss:/ { sum += $2 / 1024 }");
}

// The display and the sound server work for every player, and are counted apart.
constexpr char kServers[] = "Xvfb|pulseaudio";
constexpr char kWineServer[] = "wineserver|wineserver64";

// Wine's server reads each request that a Wine thread makes of it in one call, or in two when the request carries data.
double ReadCallsOf(const std::string& names)
{
    return SumOver(names, "io", "/^syscr:/ { sum += $2 }");
}

// Linux knows a Windows program by the first 15 letters of its file's name.
std::string ThisProcess()
{
    char path[MAX_PATH];
    const std::string file =
        std::filesystem::path{std::string(path, GetModuleFileNameA(nullptr, path, MAX_PATH))}.filename().string();
    return file.substr(0, 15);
}

class Camera {
public:
    Camera(bool rtsp, const std::string& loopLog)
        : rtsp_{rtsp},
          camera_{Format("--size %ldx%ld --fps %d --clip %d --source %s --loop-log %s ", kSize.cx, kSize.cy, kFps,
                         kFps * kLoopSeconds, Quoted(kSource).c_str(), loopLog.c_str()) +
                  (rtsp ? Format("--family 7k --serve-rtsp --rtsp-no-audio --rtsp-port %u", rtspPort_) : "")}
    {}

    std::string Url() const
    {
        return rtsp_ ? Format("rtsp://127.0.0.1:%u/live.sdp", rtspPort_) : camera_.Url("/video.mjpg");
    }

private:
    const bool rtsp_;
    const uint16_t rtspPort_ = FreePort();
    const SimulatedCamera camera_;
};

class Controls {
public:
    void Play(const std::string& url, POINT place)
    {
        ControlHost& host = hosts_.emplace_back(HostOptions{kSize, place});
        host.Put("ControlType", eCtrlPictureOnly);
        host.Put("IgnoreBorder", true);
        host.Put("IgnoreCaption", true);
        host.Put("DarwinConnection", url.starts_with("rtsp"));
        host.Put("ServerModelType", esrv2KServer);
        host.Put("Url", url);
        host.Call("Connect");
    }
    // The host, whose only work is to be the controls' window thread, and Wine's server, which does what Windows'
    // kernel would.
    static std::string Processes() { return ThisProcess() + "|" + kWineServer; }
    std::optional<size_t> Decoded() const
    {
        size_t pictures = 0;
        for (const ControlHost& host : hosts_)
            pictures += host.Count("OnNewVideo");
        return pictures;
    }

private:
    std::deque<ControlHost> hosts_;
};

// Set up for live viewing: by default it would buffer for seconds, and draw through an emulated graphics card.
class Ffplays {
public:
    void Play(const std::string& url, POINT place)
    {
        players_.emplace_back(Format("SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 exec ffplay -v error "
                                     "-an -noborder -left %ld -top %ld -flags low_delay -probesize 32 -fpsprobesize 0 "
                                     "-threads 1 -vf setpts=0 %s %s",
                                     place.x, place.y, url.starts_with("rtsp") ? "-rtsp_transport tcp" : "-f mpjpeg",
                                     url.c_str()));
    }
    static std::string Processes() { return "ffplay"; }
    // It does not tell.
    std::optional<size_t> Decoded() const { return std::nullopt; }

private:
    std::deque<Peer> players_;
};

struct Figures {
    double firstPictureMs, delayMs, cpuMsPerPicture, serversMsPerPicture, decodedShare, megabytes,
        serverReadsPerPicture;
};

double MedianDelayMs(int stream)
{
    std::vector<double> delays;
    for (int loop = 0; loop < 3; ++loop) {
        Await(stream, kLamp, kBlack);
        const double seen = Await(stream, kLamp, kWhite);
        delays.push_back(1000 * (seen - std::stod(Output(Format("awk '$1 < %f' watched.log | tail -n 1", seen)))));
    }
    std::ranges::sort(delays);
    return delays[1];
}

// The stream that is timed starts last, when all the others play.
template <typename Players>
Figures Measure(const Camera& watched, const Camera& others, int streams)
{
    Players players;
    const int last = streams - 1;
    for (int stream = 0; stream < last; ++stream)
        players.Play(others.Url(), PlaceOf(stream));
    for (int stream = 0; stream < last; ++stream)
        Await(stream, kPatch, kMagenta);

    Figures figures{};
    const double asked = EpochSeconds();
    players.Play(watched.Url(), PlaceOf(last));
    figures.firstPictureMs = 1000 * (Await(last, kPatch, kMagenta) - asked);
    PumpFor(1s);

    const std::string processes = Players::Processes();
    const double cpuBefore = CpuSecondsOf(processes), serversBefore = CpuSecondsOf(kServers);
    const double readsBefore = ReadCallsOf(kWineServer);
    const std::optional<size_t> decodedBefore = players.Decoded();
    const double start = WallSeconds();
    PumpFor(5s);
    const double sent = (WallSeconds() - start) * kFps * streams;
    figures.cpuMsPerPicture = 1000 * (CpuSecondsOf(processes) - cpuBefore) / sent;
    figures.serversMsPerPicture = 1000 * (CpuSecondsOf(kServers) - serversBefore) / sent;
    figures.serverReadsPerPicture = (ReadCallsOf(kWineServer) - readsBefore) / sent;
    if (decodedBefore)
        figures.decodedShare = 100 * static_cast<double>(*players.Decoded() - *decodedBefore) / sent;
    figures.delayMs = MedianDelayMs(last);
    figures.megabytes = MegabytesOf(processes);
    return figures;
}

// With nobody to paint over them, the last pictures would pass for the next player's first.
void ClearScreen()
{
    PumpFor(1s);
    PatBlt(com::WindowDc{nullptr}, 0, 0, kColumns * kSize.cx, kRows * kSize.cy, BLACKNESS);
    Await(0, kPatch, kBlack);
}

// The machine may be shared, so each set of figures says how busy it was.
void ReportLoad()
{
    std::printf("%s", Output("uptime").c_str());
}

void Compare(bool rtsp, int streams)
{
    ReportLoad();
    const Camera watched{rtsp, "watched.log"}, others{rtsp, "others.log"};
    const Figures ours = Measure<Controls>(watched, others, streams);
    ClearScreen();
    const Figures theirs = Measure<Ffplays>(watched, others, streams);
    ClearScreen();

    const std::string what = Format("%2d x %s: ", streams, rtsp ? "RTSP" : "MJPEG");
    ReportFigure(what + "CPU for each picture sent", "ms", ours.cpuMsPerPicture, "ffplay", theirs.cpuMsPerPicture);
    ReportFigure(what + "X and sound servers' CPU for each", "ms", ours.serversMsPerPicture, "ffplay",
                 theirs.serversMsPerPicture);
    ReportFigure(what + "pictures decoded of those sent", "%", ours.decodedShare);
    ReportFigure(what + "Wine server's read calls for each", "", ours.serverReadsPerPicture);
    ReportFigure(what + "camera to screen", "ms", ours.delayMs, "ffplay", theirs.delayMs);
    ReportFigure(what + "new player to first picture", "ms", ours.firstPictureMs, "ffplay", theirs.firstPictureMs);
    ReportFigure(what + "memory of all players", "MB", ours.megabytes, "ffplay", theirs.megabytes);
}

// A host that shows cameras has registered and loaded the control long before it adds one more.
void WarmUp()
{
    ReportFigure("memory of the host before its first control", "MB", MegabytesOf(Controls::Processes()));
    ControlHost{HostOptions{kSize, PlaceOf(0)}};
}

} // namespace
} // namespace korvane::test

// Any numbers of streams given replace 1, 4 and 16: "system_bench.exe 16" keeps a profile of that case short.
int main(int argc, char** argv)
{
    std::vector<int> counts;
    for (const char* count : std::span{argv + 1, argv + argc})
        counts.push_back(std::atoi(count));
    if (counts.empty())
        counts = {1, 4, 16};
    korvane::test::WarmUp();
    for (const int streams : counts) {
        for (const bool rtsp : {false, true})
            korvane::test::Compare(rtsp, streams);
    }
}
