// The frame rate that the control shows, without and with an MP4 recording.
#include "support/bench.h"
#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"

using namespace korvane;
using namespace korvane::test;

static double ShownPerSecond(ControlHost& host)
{
    // Drops the pictures counted so far, so that the figure covers these six seconds alone. It is
    // divided by the time measured, since pumping may take a little longer than asked.
    host.ClearEvents();
    const double start = WallSeconds();
    PumpFor(6s);
    return host.Count("OnNewVideo") / (WallSeconds() - start);
}

int main()
{
    const SimulatedCamera camera{"--family 2k --size 320x240 --fps 25"};
    ControlHost host;
    host.Put("MP4Path", "out");
    host.Put("ServerModelType", esrv2KServer);
    host.Put("Url", camera.Url("/video.mjpg"));
    if (!host.ConnectAndAwaitVideo())
        return 1;
    // Lets the start of the stream pass before the first figure is taken.
    PumpFor(2s);
    const double without = ShownPerSecond(host);
    host.Call("StartMP4Conversion");
    ReportFigure("pictures shown while recording an MP4", "per s", ShownPerSecond(host), "not recording", without);
    // If the recording had ended meanwhile, the second figure would not be one taken while
    // recording, so the run counts as failed.
    return host.Number("MP4Status") == eAVIRecord ? 0 : 1;
}
