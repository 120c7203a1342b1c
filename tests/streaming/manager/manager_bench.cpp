// The cost of receiving 720p MJPEG, beside ffmpeg's for copying the same stream.
#include "foundation/base/text.h"
#include "foundation/os/sync.h"
#include "streaming/manager/stream_manager.h"
#include "support/bench.h"
#include "support/camera/simulated_camera.h"
#include "support/count_allocations.h"
#include "support/files.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

int main()
{
    using namespace korvane;
    using namespace korvane::test;
    constexpr int kFrames = 10000;
    constexpr int kWarmUpFrames = 100;

    EnterScratchFolder("manager_bench");
    SimulatedCamera camera{Format("--size 1280x720 --fps 0 --frames %d", kFrames)};
    static struct {
        Event closed;
        int frames = 0;
        size_t allocationsWhenWarm = 0;
        size_t allocationsAtEnd = 0;
    } run;
    const auto onStatus = [](void*, const StreamMgrStatus& status) {
        if (std::holds_alternative<stream_status::Closed>(status))
            run.closed.Set();
        return kOk;
    };
    const auto onFrame = [](void*, const TStreamMgrFrame*) {
        (++run.frames <= kWarmUpFrames ? run.allocationsWhenWarm : run.allocationsAtEnd) = allocations;
        return kOk;
    };

    const double start = CpuSeconds();
    HStreamMgr manager = nullptr;
    HStreamMgrConn connection = nullptr;
    const TStreamMgrConnParam param{
        .port = camera.Port(), .model = "KV2100-QNMR", .host = "127.0.0.1", .flags = kConnParamPort};
    IgnoreResult(StreamMgr_RegisterModules());
    IgnoreResult(StreamMgr_Create(&manager, 1, onStatus, onFrame, kCodecJpeg, 0, kStreamMgrVersion));
    IgnoreResult(StreamMgr_CreateConnection(manager, &connection));
    IgnoreResult(StreamMgr_SetConnectionParam(connection, &param, 0, 0));
    if (StreamMgr_Connect(connection) == kOk)
        run.closed.Wait();
    IgnoreResult(StreamMgr_Release(&manager));
    const double ours = CpuSeconds() - start;
    if (run.frames != kFrames) {
        std::fprintf(stderr, "only %d of %d frames arrived\n", run.frames, kFrames);
        return EXIT_FAILURE;
    }

    const CommandTime peer =
        TimeCommand("ffmpeg -v quiet -f mpjpeg -i " + camera.Url("/cgi-bin/video.jpg") + " -c copy -f null -");
    ReportFigure("Receiving 720p MJPEG, CPU time a frame", "us", ours * 1e6 / kFrames, "ffmpeg -c copy",
                 peer.cpuSeconds * 1e6 / kFrames);
    ReportFigure("Allocations once running", "in all",
                 static_cast<double>(run.allocationsAtEnd - run.allocationsWhenWarm));
}
