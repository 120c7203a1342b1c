// What editing costs: the frame rate while a region is dragged, and the resources left by opening the editors.
#include "editor_rig.h"

#include "support/bench.h"
#include "support/host/gui_objects.h"

namespace korvane::test {
namespace {

constexpr int kRounds = 200;

// Counts the pictures that arrive in six seconds: 60 more events make 10 a second. The pause
// between two calls dispatches messages, without which no event would come.
double FrameRate(ControlHost& host, const std::function<void()>& meanwhile)
{
    constexpr double kSeconds = 6;
    const size_t before = host.Count("OnNewVideo");
    for (const double start = WallSeconds(); WallSeconds() - start < kSeconds; PumpFor(15ms))
        meanwhile();
    return (host.Count("OnNewVideo") - before) / kSeconds;
}

void MeasureDragging(EditorRig& rig)
{
    const double resting = FrameRate(rig.host, [] {});
    const HWND region = rig.Region("Hall");
    SendMessageW(region, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 10));
    int step = 0;
    const double dragging = FrameRate(rig.host, [&] {
        // The way changes every 40 steps. The points are relative to the region, which moves
        // along, so an offset of 2 from the point where it was taken shifts it further with each
        // message and keeps it repainting.
        const int way = ++step / 40 % 2 == 0 ? 2 : -2;
        SendMessageW(region, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(30 + way, 10 + way));
    });
    // The drag has to end before the editors are opened and closed.
    SendMessageW(region, WM_LBUTTONUP, 0, MAKELPARAM(30, 10));
    ReportFigure("frame rate while a region is dragged", "fps", dragging, "at rest", resting);
}

void MeasureOpening(EditorRig& rig)
{
    const auto openAndClose = [&](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            // Each round ends in the normal type, so no editor is open when the objects are
            // counted.
            for (const EControlType type : {eCtrlMaskEdit, eCtrlMotion, eCtrlNormal}) {
                rig.host.Put("ControlType", type);
                PumpFor(1ms);
            }
        }
    };
    openAndClose(kRounds); // heaps and caches reach their size
    const double memory = ResidentMegabytes();
    const int gdiObjects = GdiObjectCount();
    const int windows = WindowCount();
    openAndClose(kRounds);
    ReportFigure("GDI objects after opening both editors 200 times", "", GdiObjectCount(), "before", gdiObjects);
    ReportFigure("windows after opening both editors 200 times", "", WindowCount(), "before", windows);
    ReportFigure("memory after opening both editors 200 times", "MB", ResidentMegabytes(), "before", memory);
}

} // namespace
} // namespace korvane::test

int main()
{
    using namespace korvane::test;
    EditorRig rig{"--fps 10"};
    // The pages must be in place before the editor opens, since it reads them then.
    rig.nginx.Put("cgi-bin/getmd.cgi", "MotionData\r\n" + Record("0 Hall 18 36 120 88 30 70"));
    rig.nginx.Put("cgi-bin/getpm.cgi", "MaskData\r\n" + Record("0 Door 16 24 96 64"));
    rig.Connect(eCtrlMotion);
    // Without its region there is nothing to drag, and the program ends with no figures.
    if (!rig.WaitForRegions(1))
        return 1;
    MeasureDragging(rig);
    MeasureOpening(rig);
}
