// The arithmetic behind the bar, its popups, the zoom, full screen and the region frames.
#include "control/windows/geometry/placement.h"
#include "control/windows/geometry/zoom_map.h"

#include <gtest/gtest.h>

namespace korvane {

// GoogleTest finds this by argument-dependent lookup, so it stands outside the unnamed namespace.
// Without it a failed comparison would print the raw bytes of the rectangle.
void PrintTo(const Rect& rect, std::ostream* out)
{
    *out << rect.left << ',' << rect.top << " to " << rect.right << ',' << rect.bottom;
}

namespace {

constexpr Rect kWorkArea{0, 0, 1000, 700};
constexpr Size kPopup{150, 100};

TEST(Placement, APopupGrowsAwayFromTheEdgesOfTheWorkArea)
{
    const auto beside = [](int x, int y, bool mayGoLeft = true) {
        return PlacePopupBeside(Rect::At(x, y, {32, 40}), kPopup, kWorkArea, mayGoLeft).bounds;
    };
    // 850 + 150 and 600 + 100 just meet the edges at 1000 and 700. One pixel further the popup
    // turns round and lines up with the far edges of the 32 by 40 button: 118 is 150 - 32 and 60
    // is 100 - 40. Where it may not go left, x stays at 851 and the popup runs over the edge.
    EXPECT_EQ(beside(850, 600), Rect::At(850, 600, kPopup));
    EXPECT_EQ(beside(851, 601), Rect::At(851 - 118, 601 - 60, kPopup));
    EXPECT_EQ(beside(851, 601, false), Rect::At(851, 601 - 60, kPopup));
}

TEST(Placement, APopupAtAPointStaysOffTheBarAndOnTheScreen)
{
    const Rect rest = Rect::At(100, 400, {32, 40});
    // The popup starts 5 pixels right of and below the point. From (300, 390) it would reach
    // across the bar's top at 400, so it ends there: 400 - 100 = 300. From (990, 690) the work
    // area pushes it back to 1000 - 150 and 700 - 100. From (50, 100) it would cover the bar's
    // left edge at 100, and goes to 0.
    for (const auto& [point, corner] : {std::pair{Point{300, 100}, Point{305, 105}},
                                        {{300, 390}, {305, 300}},
                                        {{990, 690}, {850, 600}},
                                        {{50, 100}, {0, 105}}})
        EXPECT_EQ(PlacePopupAt(point, rest, kPopup, kWorkArea), Rect::At(corner.x, corner.y, kPopup));
}

TEST(Placement, AClickOnTheSliderCentresTheThumbThere)
{
    const Rect channel{8, 0, 218, 4};
    // The thumb's centre travels 210 - 10 = 200 pixels, so 113 - 8 - 5 = 100 is half of 10000.
    // Points beyond either end are clamped.
    EXPECT_EQ(SliderPositionAt(113, channel, 10, 10000), 5000);
    EXPECT_EQ(SliderPositionAt(0, channel, 10, 10000), 0);
    EXPECT_EQ(SliderPositionAt(225, channel, 10, 10000), 10000);
    // A channel no wider than the thumb leaves no travel to divide by, so there is no position.
    EXPECT_FALSE(SliderPositionAt(10, {8, 0, 18, 4}, 10, 10000));
}

TEST(Placement, BlackBarsKeepThePicturesProportions)
{
    // At full height the picture is 1024 * 352 / 288 = 1251 pixels wide, and half of the remaining
    // 29 is 14. A picture wider than the screen gets its margins above and below instead: 1024 *
    // 480 / 704 = 698 rows leave 70, or 35 on either side.
    EXPECT_EQ(LetterboxMargins({352, 288}, {1280, 1024}), (Size{14, 0}));
    EXPECT_EQ(LetterboxMargins({352, 288}, {1280, 800}), (Size{151, 0}));
    EXPECT_EQ(LetterboxMargins({704, 480}, {1024, 768}), (Size{0, 35}));
    EXPECT_EQ(LetterboxMargins({640, 480}, {1024, 768}), Size{});
    // A video without a size yet gives no margins rather than a division by zero.
    EXPECT_EQ(LetterboxMargins({}, {1024, 768}), Size{});
}

TEST(ZoomMap, TheNavigatorFollowsThePicture)
{
    // Small and missing sizes take 176 by 144. The flat 4000 by 8 picture, cut to a 25th, would
    // have less than one row and must keep one.
    for (const auto& [video, navigator] : {std::pair{Size{704, 480}, Size{176, 120}},
                                           {{640, 480}, {160, 120}},
                                           {{128, 96}, {176, 144}},
                                           {{240, 2000}, {160, 144}},
                                           {{4000, 8}, {160, 1}},
                                           {{0, 0}, {176, 144}}}) {
        ZoomMap map;
        map.SetVideoSize(video);
        EXPECT_EQ(map.Navigator(), navigator) << video.width;
        // Even an absurd zoom has to leave something to show.
        EXPECT_FALSE(map.Shown(map.MarkerFor(1'000'000, {}), 1'000'000).Empty());
    }
}

TEST(ZoomMap, TheMarkerKeepsItsCentreAndStaysOverThePicture)
{
    const ZoomMap map;
    // The marker is the visible part of the navigator plus 4 pixels of frame on every side: at 200
    // percent 88 by 72 becomes 96 by 80. It keeps the centre (92, 76) of the old marker, hence 44
    // and 36.
    const Rect middle = map.MarkerFor(200, {0, 0, 184, 152});
    EXPECT_EQ(middle, Rect::At(44, 36, {96, 80}));
    EXPECT_EQ(map.Shown(middle, 200), Rect::At(88, 72, {176, 144}));

    // The largest integer must be clamped without overflowing, to 184 - 96 = 88. The -1 leaves y
    // at the 36 it had, where clamping would have given 0.
    const Rect right = map.MarkerAt({INT32_MAX, -1}, 200, middle);
    EXPECT_EQ(right, Rect::At(88, 36, {96, 80}));
    EXPECT_EQ(map.Shown(right, 200), Rect::At(176, 72, {176, 144}));
    EXPECT_EQ(map.MarkerFor(100, right), (Rect{0, 0, 184, 152}));
}

constexpr RegionFrame kFree{.captionHeight = 20, .bounds = {5, 25, 325, 265}};
constexpr RegionFrame kOnGrid{.captionHeight = 20, .bounds = kFree.bounds, .snapToGrid = true};
// Regions are written here without caption and frame; Outer adds those, and Inner takes them off
// again for the comparisons.
const Rect kRegion = kFree.Outer({45, 65, 125, 105});

TEST(RegionFrame, ABoundStopsAMoveAndCutsASizing)
{
    // A move keeps the 80 by 40 size and stops at the bounds, while a sizing moves only the
    // grabbed edges and leaves the others where they were.
    EXPECT_EQ(kFree.Inner(kFree.Moved(kRegion, {}, {900, -900})), (Rect{245, 25, 325, 65}));
    EXPECT_EQ(kFree.Inner(kFree.Sized(kRegion, {.top = true, .right = true}, {}, {900, -900})),
              (Rect{45, 25, 325, 105}));
    EXPECT_EQ(kFree.Sized(kRegion, {.right = true, .bottom = true}, {}, {-900, -900}).Extent(), (Size{40, 32}));

    // A taller caption must raise the least height with it, so that 8 rows remain inside.
    constexpr RegionFrame tall{.captionHeight = 27, .bounds = kFree.bounds};
    EXPECT_EQ(tall.Inner(tall.Sized(kRegion, {.bottom = true}, {}, {0, -900})).Height(), 8);
}

TEST(RegionFrame, TheGridTakesTheNearestLine)
{
    // Lines lie 8 pixels apart, counted from the corner of the bounds. The right edge at 128 is
    // nearest to 125; the bottom at 109 is halfway between 105 and 113 and goes up.
    EXPECT_EQ(kOnGrid.Inner(kOnGrid.Sized(kRegion, {.right = true, .bottom = true}, {}, {3, 4})),
              (Rect{45, 65, 125, 113}));
    // On the grid a move covers half the drag: 45 + 75 = 120 is nearest to 117, and 65 + 50 = 115
    // to 113. The 9 rows of height become 8.
    EXPECT_EQ(kOnGrid.Inner(kOnGrid.Moved(kFree.Outer({45, 65, 125, 74}), {}, {150, 100})), (Rect{117, 113, 197, 121}));
    // Position and size are rounded separately. The left offset and the width are both 3 and
    // become 0; the top offset and the height are both 4 and become 8.
    EXPECT_EQ(kOnGrid.Inner(kOnGrid.AlignedToGrid(kFree.Outer({8, 29, 11, 33}))), (Rect{5, 33, 5, 41}));
}

} // namespace
} // namespace korvane
