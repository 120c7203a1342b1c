/*
 * Checks the rectangle arithmetic between a picture, its window and the monitors, with numbers
 * small enough to redo by hand. The tests pass plain rectangles and headers to free functions and
 * compare what comes back, so nothing is drawn and no test depends on another. They go from
 * fitting and zooming to splitting over two monitors and placing motion windows.
 */
#include "avsync/display/geometry.h"
#include "avsync/motion.h"

#include <gtest/gtest.h>

namespace korvane {

void PrintTo(const Rect& rect, std::ostream* out)
{
    *out << "{" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom << "}";
}

namespace {

TEST(Geometry, PlacesAndCutsAPictureAtItsActualSize)
{
    // The picture is narrower and taller than its area.
    const Rect picture{0, 0, 100, 200}, area{5, 25, 206, 125};
    // The area is 201 x 100. Centred, the 101 spare columns leave a margin of 50 on the left,
    // rounded down, and the picture loses 50 rows at the top and at the bottom.
    const struct {
        uint32_t alignment;
        Placement expected;
    } cases[] = {
        {0, {{0, 50, 100, 150}, {55, 25, 155, 125}}},
        {kAvSyncAlignLeft | kAvSyncAlignTop, {{0, 0, 100, 100}, {5, 25, 105, 125}}},
        {kAvSyncAlignRight | kAvSyncAlignBottom, {{0, 100, 100, 200}, {106, 25, 206, 125}}},
    };
    for (const auto& [alignment, expected] : cases)
        EXPECT_EQ(FitPicture(picture, area, false, alignment), expected) << alignment;
    EXPECT_TRUE(FitPicture(picture, Inset({0, 0, 8, 20}, {5, INT32_MAX, 5, 5}), false, 0).Empty());
}

TEST(Geometry, ZoomsToTheMarkerAndStaysInsideThePicture)
{
    const Rect navigator{100, 100, 276, 244};
    EXPECT_EQ(ZoomSource(navigator, {188, 172, 276, 244}, {352, 288}), (Rect{176, 144, 352, 288}));
    // The picture is twice the navigator's size. The marker starts 132 to the right, hence 264,
    // and its end at 440 is cut to 352.
    EXPECT_EQ(ZoomSource(navigator, {232, 100, 320, 172}, {352, 288}), (Rect{264, 0, 352, 144}));
    EXPECT_FALSE(ZoomSource(navigator, {99, 100, 150, 150}, {352, 288}));
    EXPECT_FALSE(ZoomSource(navigator, {100, 100, 277, 150}, {352, 288}));
    EXPECT_FALSE(ZoomSource({}, {}, {352, 288}));
}

TEST(Geometry, SplitsAWindowOverMonitors)
{
    using enum EAvSyncPictureFormat;
    const Rect left{-1000, 0, 0, 800}, right{0, 0, 1000, 800}, across{-100, 10, 300, 210};
    // The window is twice the source's size, so its 100 columns on the left monitor show source
    // columns 0 to 50. The target counts from the monitor's own corner: -100 + 1000 = 900.
    EXPECT_EQ(ClipToMonitor({{0, 0, 200, 100}, across}, left), (Placement{{0, 0, 50, 100}, {900, 10, 1000, 210}}));
    EXPECT_EQ(ClipToMonitor({{0, 0, 200, 100}, across}, right), (Placement{{50, 0, 200, 100}, {0, 10, 300, 210}}));

    const struct {
        Rect window;
        PictureFormat leftFormat, rightFormat;
        LayoutMode mode;
        // One bit a monitor, in the order of the array: 3 is both, 2 the right one alone.
        uint32_t monitors;
    } cases[] = {
        {across, Yv12, Yv12, LayoutMode::DirectDraw, 3},
        {across, Yv12, Rgb32, LayoutMode::Gdi, 3},
        {across, None, Rgb32, LayoutMode::Gdi, 3},
        {{5, 5, 50, 50}, None, Rgb32, LayoutMode::DirectDraw, 2},
        {{5000, 5, 5050, 50}, Yv12, Yv12, LayoutMode::Hidden, 0},
    };
    for (const auto& each : cases) {
        const MonitorState monitors[] = {{left, each.leftFormat}, {right, each.rightFormat}};
        EXPECT_EQ(ChooseLayout(each.window, monitors).mode, each.mode);
        EXPECT_EQ(ChooseLayout(each.window, monitors).monitors, each.monitors);
    }
}

TEST(MotionWindows, FollowTheCropTheCodecAndTheirAlert)
{
    FrameHeader frame;
    frame.codec = CodecId::H263;
    frame.motion = {
        MotionWindow{true, true, 0, 10, 20, 30, 400}, {true, false, 0, 0, 0, 8, 8}, {false, true, 0, 0, 0, 8, 8}};
    const MotionFrames frames = MotionFramesOf(frame, {704, 576}, kAvSyncBlue, kAvSyncNoColor);
    EXPECT_EQ(frames.reference, (Size{704, 576})); // the header gives no size
    EXPECT_EQ(frames.frames[0].rect, (Rect{20, 40, 80, 576}));
    EXPECT_EQ(frames.frames[0].color, kAvSyncBlue);
    EXPECT_TRUE(frames.frames[1].rect.Empty() && frames.frames[2].rect.Empty());

    frame.width = 200;
    frame.height = 100;
    frame.crop = {640, 480, 20, 10, 100, 50};
    // Relative to the crop at (20, 10), the window covers columns 0 to 20 and rows 10 to 50 once
    // cut; showing 100 x 50 as 200 x 100 doubles that.
    EXPECT_EQ(MotionRect_Get(frame, 0, {}), (Rect{0, 20, 40, 100}));
    EXPECT_TRUE(MotionRect_Get(frame, 1, {}).Empty());
    frame.crop.fullWidth = 110;
    EXPECT_TRUE(MotionRect_Get(frame, 0, {}).Empty());
}

} // namespace
} // namespace korvane
