#include "control/windows/regions/region_name.h"
#include "control/windows/regions/region_pages.h"

#include <gtest/gtest.h>

#include <climits>

namespace korvane {
namespace {

using enum RoundingMode;
using enum Edge;

TEST(CoordMap, RoundsAsEachRendererDoes)
{
    const struct {
        int (*map)(int, int, int, Edge, RoundingMode);
        int value, to, from;
        Edge edge;
        RoundingMode mode;
        int expected;
    } cases[] = {
        {CoordMap_X, 10, 640, 320, Start, DirectDraw, 20},
        {CoordMap_X, 10, 640, 320, End, StretchBlt, 21},
        {CoordMap_X, 0, 640, 320, Start, DrawDib, -1},
        {CoordMap_X, 10, 640, 320, Start, DrawDib, 19},
        {CoordMap_X, 320, 640, 320, End, DrawDib, 640},
        {CoordMap_X, 3, 176, 352, Start, DirectDraw, 2},
        {CoordMap_X, 4, 176, 352, End, StretchBlt, 3},
        {CoordMap_X, 4, 176, 352, End, DrawDib, 2},
        {CoordMap_Y, 1, 480, 240, Start, DirectDraw, 2},
        {CoordMap_Y, 1, 480, 240, End, DirectDraw, 3},
        {CoordMap_Y, 1, 360, 240, End, StretchBlt, 2},
        {CoordMap_Y, 10, 480, 240, End, DrawDib, 19},
        {CoordMap_Y, 240, 480, 240, End, DrawDib, 480},
        {CoordMap_Y, 0, 144, 288, Start, DirectDraw, 1},
        {CoordMap_Y, 1, 110, 240, Start, DrawDib, 1},
        {CoordMap_InverseX, 21, 320, 640, End, DirectDraw, 10},
        {CoordMap_InverseX, 22, 320, 640, End, DirectDraw, 11},
        {CoordMap_InverseX, 21, 320, 640, Start, DirectDraw, 10},
        {CoordMap_InverseY, 0, 288, 144, Start, DirectDraw, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.map(c.value, c.to, c.from, c.edge, c.mode), c.expected) << "case " << &c - cases;
}

TEST(CoordMap, ARegionSurvivesEveryEnlargement)
{
    for (const RoundingMode mode : {DirectDraw, StretchBlt, DrawDib}) {
        for (int width = 352; width < 1500; width += 37) {
            const RegionView view{{352, 288}, {width, width * 9 / 11}, mode, width % 2 == 0, width % 3 == 0};
            for (const RegionRect rect : {RegionRect{0, 0, 100, 9}, {17, 33, 61, 47}, {300, 250, 40, 30}})
                EXPECT_EQ(DisplayToReference(ReferenceToDisplay(rect, view), view), rect) << width;
        }
    }
}

TEST(CoordMap, RegionsAreTurnedAndCutToThePicture)
{
    const Size cif{352, 288};
    EXPECT_EQ(ReferenceToDisplay({0, 8, 100, 40}, {cif, cif, DrawDib, true, true}), (RegionRect{252, 240, 100, 40}));
    EXPECT_EQ(ReferenceToDisplay({300, 280, 100, 40}, {cif, cif}), (RegionRect{300, 280, 52, 8}));
    EXPECT_EQ(DisplayToReference({600, 500, 200, 200}, {cif, {704, 576}, StretchBlt}), (RegionRect{300, 250, 52, 38}));
    EXPECT_EQ(DisplayToReference({1, 2, 3, 4}, {cif, {0, -30}}), (RegionRect{1, 2, 3, 4}));
    EXPECT_EQ(LimitedTo({INT_MIN, INT_MAX, INT_MAX, INT_MAX}, cif), (RegionRect{0, 287, 352, 1}));
}

// One "k=value" line for each word.
std::string Lines(std::initializer_list<std::string> values, const std::string& end = "\r\n")
{
    std::string text;
    for (const std::string& value : values)
        text += "k=" + value + end;
    return text;
}

TEST(RegionReply, GivesItsRecordsByPosition)
{
    const std::string door = Lines({"0", "Door", "16", "8", "64", "32"});
    const Region kDoor{"Door", {16, 8, 64, 32}};
    const struct {
        std::string reply;
        RegionSet expected;
    } cases[] = {
        {"PrivacyMaskData\r\nColor=3\r\n" + door, {{kDoor, {}, {}, {}, {}}, 3}},
        {"MaskData\n" + Lines({"0", "Door", "+16", " 8", "64"}, "\n") + "no value\nh=32",
         {{kDoor, {}, {}, {}, {}}, {}}},
        {"MaskData\r\nOn=1\r\n[Channel 1]\r\nColor 7\r\n" + door + "On=1\r\nChannel=2\r\n" +
             Lines({"4", "Color Channel", "1", "2", "3", "4"}),
         {{kDoor, {}, {}, {}, Region{"Color Channel", {1, 2, 3, 4}}}, 7}},
        {"MaskData\r\n" + Lines({"1", std::string(5000, 'n'), "1", "2", "3", "4"}) + door,
         {{kDoor, Region{std::string(14, 'n'), {1, 2, 3, 4}}, {}, {}, {}}, {}}},
        {"MaskData\r\n" + door + Lines({"5", "Slot", "1", "2", "3", "4", "-1", "Slot", "1", "2", "3", "4"}) +
             Lines({"1", "Flat", "1", "2", "3", "0", "x", "Word", "1", "2", "3", "4", "2", "Cut", "1", "2", "3"}),
         {{kDoor, {}, {}, {}, {}}, {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseRegionReply(RegionKind::Mask, c.reply), c.expected) << c.reply.substr(0, 200);

    EXPECT_EQ(ParseRegionReply(RegionKind::Motion, "MotionData\r\n" +
                                                       Lines({"1", "Hall", "8", "16", "80", "48", "30", "70"}) +
                                                       Lines({"2", "Color", "1", "2", "3", "4", "-5", "99999999999"}) +
                                                       Lines({"3", "Fourth", "1", "2", "3", "4", "5", "6"})),
              (RegionSet{{{}, Region{"Hall", {8, 16, 80, 48}, 30, 70}, Region{"Color", {1, 2, 3, 4}, 0, 100}}, {}}));
    EXPECT_FALSE(ParseRegionReply(RegionKind::Mask, "Mask\r\n" + door));
    EXPECT_FALSE(ParseRegionReply(RegionKind::Motion, "MaskData\r\n" + door));
}

TEST(RegionQuery, NamesEverySlot)
{
    const Region low{"Low", {1, 2, 3, 9}, 30, 70};
    EXPECT_EQ(RegionPageRequest("/set.cgi", 2) + RegionParameters(RegionKind::Mask, {{low, {}}, 3}),
              "/set.cgi?cam=2&color=3&i1=0&n1=Low&x1=1&y1=2&w1=3&h1=8&i2=1&n2=&x2=0&y2=0&w2=0&h2=0");
    EXPECT_EQ(RegionPageRequest("/set.cgi?a=b", 1) + RegionParameters(RegionKind::Motion, {{{}, low}, {}}),
              "/set.cgi?a=b&cam=1&i1=0&n1=&x1=0&y1=0&w1=0&h1=0&p1=0&t1=0&i2=1&n2=Low&x2=1&y2=2&w2=3&h2=9&p2=30&t2=70");
}

TEST(RegionName, TakesWhatFitsInFourteenBytes)
{
    EXPECT_EQ(FitIntoName(L"", 0, 0, L"a<b>\r\n&c'\""), L"abc");
    EXPECT_EQ(FitIntoName(L"", 0, 0, L"abcdefghijklmnopqrst"), L"abcdefghijklmn");
    EXPECT_EQ(FitIntoName(L"abcdefghijklmn", 3, 5, L"XYZ"), L"XY");
    EXPECT_EQ(FitIntoName(L"門門門門門門門", 7, 7, L"a"), L"");
    EXPECT_EQ(FitIntoName(L"門門門門門門ü", 7, 7, L"門a"), L"");
}

} // namespace
} // namespace korvane
