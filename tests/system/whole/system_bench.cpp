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
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>

namespace korvane::test {
namespace {

constexpr int kLoopSeconds = 2;

// What the cameras send, and how the players lay it out: the small streams at their own size in rows of four, the
// large ones in a grid that fills a 1280 x 720 area, as a wall of cameras shows them.
struct Case {
    SIZE picture;
    int fps;

    bool Scaled() const { return picture.cx > 320; }
    int Columns(int streams) const { return !Scaled() ? 4 : streams > 4 ? 4 : streams > 1 ? 2 : 1; }
    SIZE Tile(int streams) const { return Scaled() ? SIZE{1280 / Columns(streams), 720 / Columns(streams)} : picture; }
    std::string Name() const { return Format("%ldx%ld", picture.cx, picture.cy); }
};
constexpr Case kSmall{{320, 240}, 10}, kLarge{{1280, 720}, 25};
constexpr SIZE kScreenArea{1280, 960};

// Over a moving picture: a patch that is always there, and a lamp that lights when the clip begins again.
constexpr char kSource[] = "testsrc2,drawbox=0:0:64:64:magenta:fill,drawbox=64:0:64:64:black:fill,"
                           "drawbox=64:0:64:64:white:fill:enable=lt(n\\,5)";
constexpr POINT kPatch{32, 32}, kLamp{96, 32};
constexpr COLORREF kMagenta = RGB(255, 0, 255), kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

double EpochSeconds()
{
    return std::chrono::duration<double>{std::chrono::system_clock::now().time_since_epoch()}.count();
}

// Where the players of one count of streams lie, and where a spot of the picture appears in them.
struct Layout {
    Case what;
    int streams;

    SIZE Tile() const { return what.Tile(streams); }
    POINT PlaceOf(int stream) const
    {
        const int columns = what.Columns(streams);
        return {stream % columns * Tile().cx, stream / columns * Tile().cy};
    }
    POINT SpotOf(int stream, POINT spot) const
    {
        const POINT place = PlaceOf(stream);
        return {place.x + spot.x * Tile().cx / what.picture.cx, place.y + spot.y * Tile().cy / what.picture.cy};
    }
};

// The moment at which a spot of a stream's window has that colour.
double Await(const Layout& layout, int stream, POINT spot, COLORREF color)
{
    const WindowDc screen{nullptr};
    const POINT at = layout.SpotOf(stream, spot);
    for (const double start = WallSeconds(); !SameColor(GetPixel(screen, at.x, at.y), color);) {
        if (WallSeconds() - start > 120)
            throw std::runtime_error{"the picture never came"};
        MsgWaitForMultipleObjectsEx(0, nullptr, 2, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);)
            DispatchMessageW(&message);
    }
    return EpochSeconds();
}

// Each case runs in a host of its own, which the bench started and waits for: the bench's Linux process, or nothing
// when this program runs a case by itself.
std::string launcherPid;

// What /proc says of the sandbox's processes whose names are one of `names`, "ffplay|Xvfb", leaving out the bench that
// waits for this host.
double SumOver(const std::string& names, const char* file, const char* program)
{
    return std::stod(Output(
        Format("for p in $(pgrep -x '%s' | grep -vx '%s'); do cat /proc/$p/%s; done | awk '%s END { print sum + 0 }'",
               names.c_str(), launcherPid.c_str(), file, program)));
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

// The waiting bench maps Wine's libraries and this program as the host does, so the host's proportional set size holds
// a smaller share of those pages than it would alone. What it would hold more is found for each mapping of the bench:
// pages shared by n processes give each 1/n, and 1/(n - 1) when the bench is gone.
double LauncherShareMegabytes()
{
    if (launcherPid.empty())
        return 0;
    return std::stod(Output(
        Format("awk 'function add() { if (rss > pss) sum += pss * pss / (rss - pss); rss = pss = 0 } "
               "/^[0-9a-f]+-[0-9a-f]+ / { add() } /^Rss:/ { rss += $2 } /^Pss:/ { pss += $2 } "
               "/^Private_(Clean|Dirty):/ { rss -= $2; pss -= $2 } END { add(); print sum / 1024 }' /proc/%s/smaps",
               launcherPid.c_str())));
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
    Camera(const Case& what, bool rtsp, const std::string& loopLog)
        : rtsp_{rtsp},
          camera_{Format("--size %ldx%ld --fps %d --clip %d --source %s --loop-log %s ", what.picture.cx,
                         what.picture.cy, what.fps, what.fps * kLoopSeconds, Quoted(kSource).c_str(), loopLog.c_str()) +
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
    void Play(const std::string& url, POINT place, SIZE size)
    {
        ControlHost& host = hosts_.emplace_back(HostOptions{size, place});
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
    static double Megabytes() { return MegabytesOf(Processes()) + LauncherShareMegabytes(); }
    std::optional<size_t> Decoded() const
    {
        size_t pictures = 0;
        for (const ControlHost& host : hosts_)
            pictures += host.Count("OnNewVideo");
        return pictures;
    }
    void CloseAllButLast()
    {
        while (hosts_.size() > 1)
            hosts_.pop_front();
    }

private:
    std::deque<ControlHost> hosts_;
};

// Set up for live viewing: by default it would buffer for seconds, and draw through an emulated graphics card. Its
// decoders use as many threads as it likes, or one, as each control's does.
template <bool kOneThread>
class Ffplays {
public:
    void Play(const std::string& url, POINT place, SIZE size)
    {
        players_.emplace_back(Format("SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 exec ffplay -v error "
                                     "-an -noborder -left %ld -top %ld -x %ld -y %ld -flags low_delay -probesize 32 "
                                     "-fpsprobesize 0 %s-vf setpts=0 %s %s",
                                     place.x, place.y, size.cx, size.cy, kOneThread ? "-threads 1 " : "",
                                     url.starts_with("rtsp") ? "-rtsp_transport tcp" : "-f mpjpeg", url.c_str()));
    }
    static std::string Processes() { return "ffplay"; }
    static double Megabytes() { return MegabytesOf(Processes()); }
    // It does not tell.
    std::optional<size_t> Decoded() const { return std::nullopt; }

private:
    std::deque<Peer> players_;
};

struct Figures {
    double firstPictureMs, delayMs, cpuMsPerPicture, serversMsPerPicture, decodedShare, megabytes,
        serverReadsPerPicture;
};

double MedianDelayMs(const Layout& layout, int stream)
{
    std::vector<double> delays;
    for (int loop = 0; loop < 3; ++loop) {
        Await(layout, stream, kLamp, kBlack);
        const double seen = Await(layout, stream, kLamp, kWhite);
        delays.push_back(1000 * (seen - std::stod(Output(Format("awk '$1 < %f' watched.log | tail -n 1", seen)))));
    }
    std::ranges::sort(delays);
    return delays[1];
}

// The stream that is timed starts last, when all the others play.
template <typename Players>
Figures Measure(const Layout& layout, const Camera& watched, const Camera& others)
{
    Players players;
    const int streams = layout.streams, fps = layout.what.fps, last = streams - 1;
    for (int stream = 0; stream < last; ++stream)
        players.Play(others.Url(), layout.PlaceOf(stream), layout.Tile());
    for (int stream = 0; stream < last; ++stream)
        Await(layout, stream, kPatch, kMagenta);

    Figures figures{};
    const double asked = EpochSeconds();
    players.Play(watched.Url(), layout.PlaceOf(last), layout.Tile());
    figures.firstPictureMs = 1000 * (Await(layout, last, kPatch, kMagenta) - asked);
    PumpFor(1s);

    const std::string processes = Players::Processes();
    const double cpuBefore = CpuSecondsOf(processes), serversBefore = CpuSecondsOf(kServers);
    const double readsBefore = ReadCallsOf(kWineServer);
    const std::optional<size_t> decodedBefore = players.Decoded();
    const double start = WallSeconds();
    PumpFor(5s);
    const double sent = (WallSeconds() - start) * fps * streams;
    figures.cpuMsPerPicture = 1000 * (CpuSecondsOf(processes) - cpuBefore) / sent;
    figures.serversMsPerPicture = 1000 * (CpuSecondsOf(kServers) - serversBefore) / sent;
    figures.serverReadsPerPicture = (ReadCallsOf(kWineServer) - readsBefore) / sent;
    if (decodedBefore)
        figures.decodedShare = 100 * static_cast<double>(*players.Decoded() - *decodedBefore) / sent;
    figures.delayMs = MedianDelayMs(layout, last);
    figures.megabytes = Players::Megabytes();
    return figures;
}

// With nobody to paint over them, the last pictures would pass for the next player's first.
void ClearScreen()
{
    PumpFor(1s);
    PatBlt(WindowDc{nullptr}, 0, 0, kScreenArea.cx, kScreenArea.cy, BLACKNESS);
    Await({kSmall, 1}, 0, kPatch, kBlack);
}

// Where each host hands its figures back to the bench, a line for each: what, unit, ours, peer and theirs, by tabs.
constexpr char kFiguresFile[] = "figures.tsv";

// Every figure of every round, so that several rounds end with their medians.
class Rounds {
public:
    // Prints a figure of this host's case and hands it back.
    void Report(const std::string& what, const char* unit, double ours, const std::string& peer = "", double theirs = 0)
    {
        if (peer.empty())
            ReportFigure(what, unit, ours);
        else
            ReportFigure(what, unit, ours, peer, theirs);
        std::ofstream{kFiguresFile, std::ios::app}
            << Format("%s\t%s\t%.17g\t%s\t%.17g\n", what.c_str(), unit, ours, peer.c_str(), theirs);
    }

    // Gathers what the hosts of every case and round handed back.
    void Read()
    {
        std::ifstream file{kFiguresFile};
        for (std::string line; std::getline(file, line);) {
            std::string_view fields{line};
            const std::string what{TakeUntil(fields, '\t')}, unit{TakeUntil(fields, '\t')};
            const double ours = std::stod(std::string{TakeUntil(fields, '\t')});
            const std::string peer{TakeUntil(fields, '\t')};
            const double theirs = std::stod(std::string{fields});
            const std::string key = what + "\t" + peer;
            if (!figures_.contains(key))
                order_.push_back({what, unit, peer});
            figures_[key].push_back({ours, theirs});
        }
    }

    void ReportMedians(int rounds)
    {
        std::printf("Medians of %d rounds:\n", rounds);
        for (const auto& [what, unit, peer] : order_) {
            std::vector<std::array<double, 2>>& values = figures_[what + "\t" + peer];
            const auto median = [&](size_t side) {
                std::ranges::sort(values, {}, [side](const auto& pair) { return pair[side]; });
                return values[values.size() / 2][side];
            };
            const double ours = median(0);
            if (peer.empty())
                ReportFigure(what, unit, ours);
            else
                ReportFigure(what, unit, ours, peer, median(1));
        }
    }

private:
    struct Figure {
        std::string what, unit, peer;
    };
    std::vector<Figure> order_;
    std::map<std::string, std::vector<std::array<double, 2>>> figures_;
};

Rounds rounds;
double hostAloneMegabytes = 0;
bool oursOnly = false; // for a change of ours, measured before and after without waiting for ffplay each time

// The machine may be shared, so each set of figures says how busy it was.
void ReportLoad()
{
    std::printf("%s", Output("uptime").c_str());
}

// A host that showed many streams and now shows one, as a wall of cameras that turns to a single camera: what the one
// costs once the others have closed and the engine has had time to let go of what they needed.
void ReportClosingToOne(const Layout& layout, const Camera& watched, const Camera& others, const std::string& name)
{
    Controls players;
    const int last = layout.streams - 1;
    for (int stream = 0; stream < last; ++stream)
        players.Play(others.Url(), layout.PlaceOf(stream), layout.Tile());
    players.Play(watched.Url(), layout.PlaceOf(last), layout.Tile());
    for (int stream = 0; stream <= last; ++stream)
        Await(layout, stream, kPatch, kMagenta);
    PumpFor(2s);
    players.CloseAllButLast();
    PumpFor(3s);
    rounds.Report(name + "memory once all but one have closed", "MB", Controls::Megabytes());
    rounds.Report(name + "host's threads once all but one have closed", "",
                  SumOver(ThisProcess(), "status", "/^Threads:/ { sum += $2 }"));
}

void Compare(const Case& what, bool rtsp, int streams)
{
    ReportLoad();
    const Layout layout{what, streams};
    const Camera watched{what, rtsp, "watched.log"}, others{what, rtsp, "others.log"};
    const Figures ours = Measure<Controls>(layout, watched, others);
    ClearScreen();
    Figures theirs{}, oneThread{};
    if (!oursOnly) {
        theirs = Measure<Ffplays<false>>(layout, watched, others);
        ClearScreen();
        oneThread = Measure<Ffplays<true>>(layout, watched, others);
        ClearScreen();
    }

    const std::string name = Format("%2d x %s %s: ", streams, rtsp ? "RTSP" : "MJPEG", what.Name().c_str());
    const auto report = [&](const std::string& figure, const char* unit, double Figures::*field) {
        if (oursOnly)
            return rounds.Report(name + figure, unit, ours.*field);
        rounds.Report(name + figure, unit, ours.*field, "ffplay", theirs.*field);
        rounds.Report(name + figure, unit, ours.*field, "ffplay -threads 1", oneThread.*field);
    };
    report("CPU for each picture sent", "ms", &Figures::cpuMsPerPicture);
    report("X and sound servers' CPU for each", "ms", &Figures::serversMsPerPicture);
    rounds.Report(name + "pictures decoded of those sent", "%", ours.decodedShare);
    rounds.Report(name + "Wine server's read calls for each", "", ours.serverReadsPerPicture);
    report("camera to screen", "ms", &Figures::delayMs);
    report("new player to first picture", "ms", &Figures::firstPictureMs);
    report("memory of all players", "MB", &Figures::megabytes);
    if (streams == 1)
        rounds.Report(name + "the control above the host alone", "MB", ours.megabytes - hostAloneMegabytes);
    if (streams > 1) {
        ClearScreen();
        ReportClosingToOne(layout, watched, others, name);
    }
}

// A host that shows cameras has registered and loaded the control long before it adds one more.
void WarmUp()
{
    hostAloneMegabytes = Controls::Megabytes();
    rounds.Report("memory of the host before its first control", "MB", hostAloneMegabytes);
    ControlHost{HostOptions{kSmall.picture, {0, 0}}};
}

// A case as this program names it among its arguments: "small 4 rtsp".
struct CaseRun {
    bool large;
    int streams;
    bool rtsp;

    std::string Arguments() const
    {
        return Format("%s %d %s", large ? "720p" : "small", streams, rtsp ? "rtsp" : "mjpeg");
    }
};

void RunCase(const CaseRun& run)
{
    WarmUp();
    Compare(run.large ? kLarge : kSmall, run.rtsp, run.streams);
}

// A process's or a thread's handle, closed when it goes.
struct OwnedHandle {
    explicit OwnedHandle(HANDLE handle) : handle{handle} {}
    ~OwnedHandle() { CloseHandle(handle); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    const HANDLE handle;
};

// Runs one case in a host of its own: this program again, told the case and who waits for it, writing where we write.
void RunInFreshHost(const CaseRun& run, const std::string& ownPid)
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring line = L"\"" + std::wstring{path} + L"\" --case " +
                        com::ToWide(run.Arguments() + " --launched-by " + ownPid + (oursOnly ? " --ours-only" : ""));
    STARTUPINFOW startup{.cb = sizeof(STARTUPINFOW),
                         .dwFlags = STARTF_USESTDHANDLES,
                         .hStdInput = GetStdHandle(STD_INPUT_HANDLE),
                         .hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE),
                         .hStdError = GetStdHandle(STD_ERROR_HANDLE)};
    PROCESS_INFORMATION started{};
    std::fflush(stdout);
    if (!CreateProcessW(path, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started))
        throw std::runtime_error{
            Format("the host for %s did not start: error %lu", run.Arguments().c_str(), GetLastError())};
    const OwnedHandle process{started.hProcess}, thread{started.hThread};
    WaitForSingleObject(process.handle, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.handle, &status);
    if (status != 0)
        throw std::runtime_error{Format("the host for %s failed: %lu", run.Arguments().c_str(), status)};
}

// Every case of every round in a fresh host, so that each one-stream case measures a host's true first control and
// each count of streams a host that has shown nothing before it, as each ffplay starts fresh. Which protocol comes
// first alternates from round to round.
void RunRounds(const std::vector<Case>& cases, const std::vector<int>& counts, int roundCount)
{
    std::filesystem::remove(kFiguresFile);
    // Before any host starts, this program is the only one of its name.
    const std::string ownPid = std::string{Trim(Output(Format("pgrep -o -x '%s'", ThisProcess().c_str())))};
    for (int round = 0; round < roundCount; ++round) {
        for (const Case& what : cases) {
            for (const int streams : counts) {
                const bool rtspFirst = round % 2 == 1;
                for (const bool rtsp : {rtspFirst, !rtspFirst})
                    RunInFreshHost({what.Scaled(), streams, rtsp}, ownPid);
            }
        }
    }
    if (roundCount > 1) {
        rounds.Read();
        rounds.ReportMedians(roundCount);
    }
}

} // namespace
} // namespace korvane::test

// Any numbers of streams given replace 1, 4 and 16. "small" or "720p" among them keeps to the streams of that size, and
// "--rounds N" runs all of it N times and ends with the medians. "--ours-only" leaves ffplay out. Each case runs in a
// host of its own; "--case 720p 16 rtsp" runs that one case in this process, which keeps a profile of it short.
int main(int argc, char** argv)
{
    using korvane::test::Case;
    std::vector<int> counts;
    std::vector<Case> cases;
    std::optional<korvane::test::CaseRun> oneCase;
    int rounds = 1;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--rounds" && index + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++index]));
        else if (argument == "--ours-only")
            korvane::test::oursOnly = true;
        else if (argument == "--case" && index + 3 < argc) {
            oneCase = {std::string_view{argv[index + 1]} == "720p", std::atoi(argv[index + 2]),
                       std::string_view{argv[index + 3]} == "rtsp"};
            index += 3;
        } else if (argument == "--launched-by" && index + 1 < argc)
            korvane::test::launcherPid = argv[++index];
        else if (argument == "small" || argument == "720p")
            cases.push_back(argument == "small" ? korvane::test::kSmall : korvane::test::kLarge);
        else
            counts.push_back(std::atoi(argument.data()));
    }
    if (oneCase) {
        korvane::test::RunCase(*oneCase);
        return 0;
    }
    if (counts.empty())
        counts = {1, 4, 16};
    if (cases.empty())
        cases = {korvane::test::kSmall, korvane::test::kLarge};
    korvane::test::RunRounds(cases, counts, rounds);
}
