// The cost of receiving 20 Mbit/s of MPEG-4, beside ffmpeg's for copying the same stream.
// With a number of minutes as its argument it only watches the memory for that long.
#include "foundation/base/text.h"
#include "foundation/os/sync.h"
#include "streaming/manager/stream_manager.h"
#include "support/bench.h"
#include "support/count_allocations.h"
#include "support/rtsp/rtsp_server.h"

#include <stdexcept>

namespace korvane::test {
namespace {

// Receives synthetic MPEG-4 video from a local RTSP server and reports what that cost in CPU time,
// memory and allocations. An argument to main selects one long UDP session; without one, Compare
// runs each transport in turn and then times an ffmpeg command on the same URL. Both go through
// Receive, which hands a Run to the stream manager as its frame context. OnFrame fills that Run
// frame by frame and wakes Receive through its event.
constexpr int kFps = 25;
constexpr int kSeconds = 10;
// A run must want more frames than this. With exactly 50, OnFrame would take the warm-up branch
// and not reach the one that sets done; with fewer, the baselines would still be zero and totals
// would pass for growth. Compare wants 10 * 25 = 250.
constexpr int kWarmUpFrames = 2 * kFps;

struct Run {
    explicit Run(int frameCount) : wanted{frameCount} {}

    const int wanted;
    Event done;
    int frames = 0;
    size_t bytes = 0;
    size_t allocationsWhenWarm = 0;
    double megabytesWhenWarm = 0;
    double allocationsSinceWarm = 0;
    double megabytesSinceWarm = 0;
};

Result OnFrame(void* context, const TStreamMgrFrame* frame)
{
    Run& run = *static_cast<Run*>(context);
    if (++run.frames <= run.wanted)
        run.bytes += frame->header.payloadLength;
    if (run.frames == kWarmUpFrames) {
        run.megabytesWhenWarm = ResidentMegabytes();
        // The counter is read after ResidentMegabytes here but before it at the last wanted frame,
        // so whatever that call allocates stays out of the measured span.
        run.allocationsWhenWarm = allocations;
    } else if (run.frames == run.wanted) {
        run.allocationsSinceWarm = static_cast<double>(allocations - run.allocationsWhenWarm);
        run.megabytesSinceWarm = ResidentMegabytes() - run.megabytesWhenWarm;
        run.done.Set();
    }
    return kOk;
}

// Returns the CPU time it took. It ends after the wanted frames, or some seconds after they were due.
double Receive(const RtspServer& server, StreamProtocol protocol, Run& run)
{
    const double start = CpuSeconds();
    HStreamMgr manager = nullptr;
    HStreamMgrConn connection = nullptr;
    const TStreamMgrConnParam param{.frameContext = &run,
                                    .protocol = protocol,
                                    .media = kMediaVideo,
                                    .model = "Darwin",
                                    .host = "127.0.0.1",
                                    .flags = kConnParamProtocolAndMedia | kConnParamFrameContext};
    IgnoreResult(StreamMgr_RegisterModules());
    IgnoreResult(StreamMgr_Create(&manager, 1, nullptr, OnFrame, kCodecMpeg4, 0, kStreamMgrVersion));
    IgnoreResult(StreamMgr_CreateConnection(manager, &connection));
    IgnoreResult(StreamMgr_SetConnectionParam(connection, &param, 0, server.Port()));
    IgnoreResult(StreamMgr_SetUrls(connection, kRtspPath, nullptr, nullptr, nullptr, nullptr, nullptr));
    if (Failed(StreamMgr_Connect(connection)))
        throw std::runtime_error{"cannot connect"};
    // For 250 frames this is 10 s of video plus 10 s of slack, 20000 ms. A timeout isn't an error:
    // it shows as lost frames, and the figures since warm-up stay 0.
    run.done.Wait((run.wanted / kFps + 10) * 1000);
    // The manager holds a pointer to run, so it is released before the caller's Run goes away. Its
    // teardown also counts towards the CPU time.
    IgnoreResult(StreamMgr_Release(&manager));
    return CpuSeconds() - start;
}

void WatchMemory(int minutes)
{
    // Five seconds more than needed is 125 spare frames, so some lost over UDP don't keep the
    // count from reaching wanted.
    const RtspServer server{{.audio = RtspAudio::None, .fps = kFps, .seconds = minutes * 60 + 5}};
    Run run{minutes * 60 * kFps};
    Receive(server, StreamProtocol::Udp, run);
    ReportFigure("Frames", "in all", run.frames, "sent", run.wanted);
    ReportFigure("Growth of memory", "MB", run.megabytesSinceWarm);
    ReportFigure("Allocations once running", "in all", run.allocationsSinceWarm);
}

void Compare()
{
    const RtspServer server{{.audio = RtspAudio::None,
                             .source = "testsrc2=s=640x480,noise=alls=40:allf=t",
                             .fps = kFps,
                             .seconds = kSeconds,
                             .quality = "-b:v 20M -maxrate 20M -bufsize 2M"}};
    for (const auto& [name, protocol] : {std::pair{"udp", StreamProtocol::Udp}, {"tcp", StreamProtocol::Tcp}}) {
        Run run{kSeconds * kFps};
        const double ours = Receive(server, protocol, run);
        const CommandTime peer = TimeCommand(Format("ffmpeg -v quiet -rtsp_transport %s -i %s -frames:v %d -c copy "
                                                    "-f null -",
                                                    name, server.Url().c_str(), run.wanted));
        // 25,000,000 bytes in 10 s print as 20 Mbit/s, and 0.05 s of CPU time as 5 ms a second.
        ReportFigure(Format("Receiving %.0f Mbit/s over %s, CPU time a second", run.bytes * 8e-6 / kSeconds, name),
                     "ms", ours * 1000 / kSeconds, "ffmpeg -c copy", peer.cpuSeconds * 1000 / kSeconds);
        ReportFigure("  frames lost", "in all", run.wanted - run.frames);
        ReportFigure("  allocations once running", "in all", run.allocationsSinceWarm);
    }
}

} // namespace
} // namespace korvane::test

int main(int argc, char** argv)
{
    korvane::test::EnterScratchFolder("rtsp_bench");
    if (argc > 1)
        korvane::test::WatchMemory(korvane::LeadingNumber(argv[1]));
    else
        korvane::test::Compare();
}
