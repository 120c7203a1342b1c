// The frame rate that the control shows, without and with an AVI recording.
#include "support/bench.h"
#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"

namespace korvane::test {
namespace {

struct Load {
    double framesPerSecond;
    double cpuPercent;
};

// The first second is not counted. Both figures are divided by the time that really passed, since
// pumping may take longer than asked: 150 more events in 6 s give 25 frames/s, and 3 more seconds
// of processor time give 50 percent.
Load Measure(ControlHost& host)
{
    PumpFor(1s);
    const size_t frames = host.Count("OnNewVideo");
    const double wall = WallSeconds();
    const double cpu = CpuSeconds();
    PumpFor(6s);
    const double seconds = WallSeconds() - wall;
    return {(host.Count("OnNewVideo") - frames) / seconds, 100 * (CpuSeconds() - cpu) / seconds};
}

} // namespace
} // namespace korvane::test

int main()
{
    using namespace korvane::test;
    const SimulatedCamera camera{"--family 2k --fps 25"};
    ControlHost host;
    host.Put("ServerModelType", esrv2KServer);
    host.Put("Url", camera.Url("/video.mjpg"));
    host.Put("AVIPath", PlatformPath(ScratchPath("clips")));
    if (!host.ConnectAndAwaitVideo())
        return 1;
    const Load viewing = Measure(host);
    host.Call("StartAVIConversion");
    const Load recording = Measure(host);
    // A recording that had ended by itself would turn the second measurement into one of mere
    // viewing, so the run fails without reporting any figures.
    if (host.Number("AVIStatus") != eAVIRecord)
        return 1;
    ReportFigure("shown while recording AVI", "frames/s", recording.framesPerSecond, "not recording",
                 viewing.framesPerSecond);
    ReportFigure("load while recording AVI", "% of a core", recording.cpuPercent, "not recording", viewing.cpuPercent);
}
