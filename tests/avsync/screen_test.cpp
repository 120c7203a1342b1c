// The real back ends, seen from the X server's side.
#include "avsync/support/desktop_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace korvane::test {
namespace {

// The window is 320 by 240 (360 - 40 and 300 - 60), twice the picture both ways, so where the
// picture fills it, picture coordinates double on screen.
constexpr Size kSize{160, 120};
constexpr Rect kPlace{40, 60, 360, 300};
constexpr uint32_t kRequired = kAvSyncDirectDrawRequired;

struct BackEnd {
    const char* name;
    uint32_t flags;
    AvSyncRenderMode mode;
};

void PrintTo(const BackEnd& backEnd, std::ostream* out)
{
    *out << backEnd.name;
}

AvSyncRenderMode RenderModeOf(const Channel& channel)
{
    AvSyncRenderMode mode{};
    Must(AvSync_GetRenderMode(channel.handle, &mode));
    return mode;
}

// Paints a magenta caption, as the control paints its title bar.
Result DrawCaption(void* lastFlags, TAvSyncDrawInfo* info)
{
    const RECT caption{0, 0, info->width, 20};
    SetDCBrushColor(info->dc, RGB(255, 0, 255));
    FillRect(info->dc, &caption, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    // The strip just painted is also listed as a block, appended after whatever blocks the list
    // already holds.
    info->blocks[info->blockCount++] = {info->width, 20, 0, 0, kAvSyncNoColor};
    // The context may be null, as when DrawCaptionAndPatch calls this. Otherwise it must point to
    // an atomic uint32_t, because a test reads the flags while drawing may still be going on.
    if (lastFlags)
        *static_cast<std::atomic<uint32_t>*>(lastFlags) = info->flags;
    return kOk;
}

// Members are built in this order and destroyed in reverse, so the engine gets a live window
// handle and is gone before the window is. Border mode is allowed for every back end, since one of
// the tests turns it on.
struct OnScreen : testing::TestWithParam<BackEnd> {
    TestWindow window{kPlace};
    Engine engine{MakeWindowsPlatform(), window.handle, GetParam().flags | kAvSyncAllowBorderMode};
};

TEST_P(OnScreen, PicturesHaveTheRightColorsAndTheRightWayUp)
{
    Channel channel{engine, {.window = window.handle}};
    channel.Start();
    Quadrants colors = kTestCard;
    for (const std::string sampling : {"", "420", "422", "444"}) {
        Must(channel.Decode(sampling.empty() ? Mpeg4Cards(kSize, 1, colors)[0] : JpegCard(kSize, colors, sampling)));
        EXPECT_TRUE(Appears(window, colors)) << sampling;
        // Turning the four different colors by one place changes every quadrant, so the picture
        // before cannot pass for the next one.
        std::ranges::rotate(colors, colors.begin() + 1);
    }
    EXPECT_EQ(RenderModeOf(channel), GetParam().mode);
}

TEST_P(OnScreen, ChannelsKeepToTheirOwnPixels)
{
    TestWindow otherWindow{{400, 60, 720, 300}};
    Channel small{engine, {.window = window.handle}}, other{engine, {.window = otherWindow.handle}};
    // Unstretched, the picture sits in the middle: its left edge at (320 - 160) / 2 = 80 and its
    // top at (240 - 120) / 2 = 60. That gives the rectangle {80, 60, 240, 180} looked for below,
    // with black around it.
    small.Set(set::Stretch{false});
    small.Start();
    other.Start();
    Must(small.Decode(JpegCard(kSize)));
    Must(other.Decode(JpegCard(kSize, Plain(kWhite))));
    EXPECT_TRUE(Appears(otherWindow, Plain(kWhite)));

    // Somebody scribbles over the window, and the repaint comes after the other channel has used every buffer.
    const HDC dc = GetDC(window.handle);
    PatBlt(dc, 0, 0, 320, 240, WHITENESS);
    ReleaseDC(window.handle, dc);
    // The image was taken before this function runs, so the repaint asked for here can show in a
    // later image at the earliest. The points (10, 10) and (300, 200) lie outside the picture: the
    // black margins must come back over the white, not just the picture.
    EXPECT_TRUE(Appears(window, [&](const Image& image) {
        InvalidateRect(window.handle, nullptr, TRUE);
        return image.Shows(kTestCard, {80, 60, 240, 180}) && image.At(10, 10).Near(kBlack) &&
               image.At(300, 200).Near(kBlack);
    }));
}

TEST_P(OnScreen, MarginsAndMotionFramesSurroundThePicture)
{
    for (const bool borderMode : {false, true}) {
        // Declared before the channel, so that it outlives the callback that writes to it.
        std::atomic<uint32_t> flags{0};
        // The top margin of 40 rows leaves 320 by 200 for the picture. The caption fills rows 0 to
        // 19 and nothing is drawn in rows 20 to 39, so row 10 must be magenta and row 37 black,
        // with or without border mode.
        Channel channel{engine,
                        {.mask = kAvSyncParamMargins | kAvSyncParamDrawCallback | kAvSyncParamDrawContext |
                                 kAvSyncParamMotionFrames | kAvSyncParamAlertColor,
                         .onDraw = DrawCaption,
                         .drawContext = &flags,
                         .margins = {0, 40, 0, 0},
                         .window = window.handle,
                         .motionFrames = true,
                         .alertColor = kAvSyncExplicitColor | 0xFFFFFF,
                         .borderMode = borderMode,
                         .borders = {0, 24, 0, 0}}};
        channel.Set(set::Decorations{true});
        channel.Set(set::OverlayBlocks{borderMode});
        channel.Start();
        // The connecting state must be seen before the first picture is decoded, because the
        // picture ends it.
        EXPECT_TRUE(WaitUntil([&] { return (flags & kAvSyncDrawConnecting) != 0; }));

        Packet packet = JpegCard(kSize);
        // The frame's corner at (24, 24) of the picture lands at x = 24 * 2 = 48 and y = 40 + 24 *
        // 200 / 120 = 80 in the window. The white pixel expected at (48, 88) is thus on its left
        // edge, 8 rows below the corner.
        packet.info.motion[1] = {true, true, 50, 24, 24, 24, 12};
        Must(channel.Decode(packet));
        EXPECT_TRUE(Appears(window, [](const Image& image) {
            return image.At(160, 10).Near(kMagenta) && image.At(160, 37).Near(kBlack) &&
                   image.Shows(kTestCard, {0, 40, 320, 240}) && image.At(48, 88).Near(kWhite);
        })) << borderMode;
        // The whole value is compared, so the connecting bit must have gone and nothing but the
        // border mode bit may be left.
        EXPECT_EQ(flags, borderMode ? uint32_t{kAvSyncDrawBorderMode} : 0);
    }
}

TEST_P(OnScreen, ZoomShowsTheMarkedQuadrantAndTheNavigatorEverything)
{
    // Less the insets of 4, its 168 by 128 pixels leave 160 by 120, one for each pixel of the
    // picture.
    TestWindow navigator{{400, 60, 568, 188}};
    // Within its insets the marker covers x 84 to 164 and y 4 to 64 of the navigator. Less the
    // navigator's own 4, that is x 80 to 160 and y 0 to 60 of the picture: the upper right
    // quarter, which is green.
    TestWindow marker{{80, 0, 168, 68}, navigator.handle, false};
    Channel channel{engine, {.window = window.handle}};
    const TAvSyncDisplayRects rects{{.isWindow = true, .window = navigator.handle, .insets = {4, 4, 4, 4}},
                                    {.isWindow = true, .window = marker.handle, .insets = {4, 4, 4, 4}},
                                    true,
                                    true};
    channel.Set(set::DisplayRects{rects, kAvSyncRectsAll});
    channel.Start();
    Must(channel.Decode(JpegCard(kSize)));
    EXPECT_TRUE(Appears(window, Plain(kGreen)));
    EXPECT_TRUE(Appears(navigator, [&](const Image& image) {
        channel.Set(set::Repaint{}); // as the navigator's own painting asks
        return image.Shows(kTestCard, {4, 4, 164, 124});
    }));
    // Now the marker's inside is x 4 to 84 and y 64 to 124, the picture's lower left quarter,
    // which is blue. FALSE leaves the moved window unpainted, so the channel is asked for a
    // repaint explicitly.
    MoveWindow(marker.handle, 0, 60, 88, 68, FALSE);
    channel.Set(set::Repaint{});
    EXPECT_TRUE(Appears(window, Plain(kBlue)));
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores. The last two rows expect the same mode: it tells DirectDraw from GDI, but not one
// pass from two.
INSTANTIATE_TEST_SUITE_P(
    BackEnds, OnScreen,
    testing::Values(BackEnd{"DrawDib", kAvSyncGdi | kAvSyncBackBufferGdi, AvSyncRenderMode::GdiDrawDib},
                    BackEnd{"StretchBlt", kAvSyncForceGdi | kAvSyncGdiUseStretchBlt, AvSyncRenderMode::GdiStretchBlt},
                    BackEnd{"OnePass", kRequired | kAvSyncDDrawOnePass, AvSyncRenderMode::DirectDraw},
                    BackEnd{"TwoPass", kRequired | kAvSyncDirectSurfaces | kAvSyncBackBufferGdi,
                            AvSyncRenderMode::DirectDraw}),
    [](const auto& info) { return info.param.name; });

TEST(Screen, SurvivesChangesOfSizeBackEndAndWindow)
{
    TestWindow window{kPlace}, second{{400, 60, 600, 200}};
    // Read before the engine exists, so that the comparison at the end shows the window has its
    // own procedure again once the channel has moved to another window.
    const LONG_PTR procedure = GetWindowLongPtrW(window.handle, GWLP_WNDPROC);
    Engine engine{MakeWindowsPlatform(), window.handle, kAvSyncDirectSurfaces};
    Channel channel{engine, {.window = window.handle}};
    channel.Start();
    Must(channel.Decode(Mpeg4Cards({352, 288}, 1, Plain(kWhite))[0]));
    EXPECT_TRUE(Appears(window, Plain(kWhite)));
    Must(channel.Decode(Mpeg4Cards({2048, 1536}, 1)[0]));
    EXPECT_TRUE(Appears(window, kTestCard));

    Quadrants colors = kTestCard;
    for (const uint32_t flags :
         {uint32_t{kAvSyncForceGdi}, uint32_t{kAvSyncForceNonYuv}, uint32_t{kAvSyncDDrawOnePass}, 0u}) {
        Must(AvSync_SetFlags(engine.handle, flags));
        std::ranges::rotate(colors, colors.begin() + 1);
        Must(channel.Decode(JpegCard(kSize, colors)));
        EXPECT_TRUE(Appears(window, colors)) << flags;
        // Comparing two truth values checks both directions: forced GDI must not give DirectDraw,
        // and the other three sets of flags must.
        EXPECT_EQ(RenderModeOf(channel) == AvSyncRenderMode::DirectDraw, flags != kAvSyncForceGdi);
    }

    // SendMessageW returns when the window procedure has handled the message, so the channel moves
    // after that. No picture is decoded from here on: the second window must show the last one of
    // the loop.
    SendMessageW(FindWindowW(L"AVSyncWatchClass", nullptr), WM_DISPLAYCHANGE, 32, 0);
    channel.Configure({.mask = kAvSyncConfigWindow, .window = second.handle});
    EXPECT_TRUE(Appears(second, colors));
    EXPECT_EQ(GetWindowLongPtrW(window.handle, GWLP_WNDPROC), procedure);
}

TEST(Screen, ShowsABackgroundAndCopiesTheWindow)
{
    TestWindow window{{40, 60, 202, 180}};
    Engine engine{MakeWindowsPlatform(), window.handle, kAvSyncForceGdi};
    Channel channel{engine, {.window = window.handle}};
    const Quadrants colors{kWhite, kBlue, kMagenta, kGreen};
    // The frame is split to make a palette and then to be drawn with it, so the bitmap has 8 bits
    // a pixel. Its rows of 70 bytes are padded to 72, which the reader has to allow for.
    Output("ffmpeg -v error " + CardSource({70, 50}, colors) +
           " -vf 'trim=end_frame=1,split[a][b];[a]palettegen[p];[b][p]paletteuse' back.bmp");
    channel.Set(set::BackgroundFile{"back.bmp"});
    EXPECT_TRUE(Appears(window, colors));

    channel.Start();
    Must(channel.Decode(JpegCard(kSize)));
    EXPECT_TRUE(Appears(window, kTestCard));
    // This copy has the window's size, 162 by 120, and not the picture's 160 by 120.
    WriteBytes("copy.bmp", channel.Snapshot(AvSyncSnapshotMode(AvSyncSnapshotKind::Window)));
    EXPECT_TRUE(ReadImage("-i copy.bmp", window.rect.Extent()).Shows(kTestCard));

    // Flags of 0 lift the forced GDI, so the background must also come back when the engine is
    // free to choose its back end.
    Must(AvSync_SetFlags(engine.handle, 0));
    Must(AvSync_StopChannel(channel.handle));
    channel.Configure({.mask = kAvSyncConfigBlank});
    EXPECT_TRUE(Appears(window, colors));
}

// ---- What Wine's driver cannot do by itself ----

struct Pretence {
    // The plain members are set while no engine is using them. What changes or is read beside a
    // running engine is atomic.
    Rect monitor;
    bool canStretch = true;
    bool canBlitYuv = false;
    std::atomic<Result> nextPresent{kOk};
    std::atomic<Result> nextRestore{kOk};
    std::atomic<int> opened{0}, presents{0}, blankWaits{0};
    std::atomic<PictureFormat> lastYuv{PictureFormat::None};
    std::atomic<bool> lastScaled{false}; // a picture went to the window, rather than a frame composed at its size
    std::atomic<int> widestSurface{0};   // in the desktop's format: the picture surface, and the back buffer if made
};

// A real adapter that claims a part of the screen as its monitor, and fails when told to.
class PretendingAdapter final : public Adapter {
public:
    PretendingAdapter(std::unique_ptr<Adapter> real, Pretence& pretence) : real_{std::move(real)}, as_{pretence}
    {
        // Counting constructions lets a test tell surfaces restored in place from an adapter
        // opened afresh.
        ++as_.opened;
    }

    AdapterInfo Info() const override
    {
        return {as_.monitor, real_->Info().desktopFormat, as_.canStretch, as_.canBlitYuv};
    }
    // A failure set by a test is handed out once, and the exchange puts success back. The real
    // adapter is not asked, as its surfaces were not really lost.
    Result Restore() override { return as_.nextRestore.exchange(kOk); }

    std::unique_ptr<Surface> CreateSurface(PictureFormat format, Size size) override
    {
        // Noted before the real adapter is asked, so a format counts as tried even if its surface
        // cannot be made.
        if (format != real_->Info().desktopFormat)
            as_.lastYuv = format;
        else
            as_.widestSurface = std::max(as_.widestSurface.load(), size.width);
        return real_->CreateSurface(format, size);
    }

    Result Present(Surface& surface, const Placement& placement, HWND window, bool waitForBlank) override
    {
        // The exchange makes the failure hit a single call. That call returns before the counters,
        // so presents counts just the calls passed on to the real adapter.
        if (const Result result = as_.nextPresent.exchange(kOk); Failed(result))
            return result;
        ++as_.presents;
        as_.blankWaits += waitForBlank;
        as_.lastScaled = placement.source.Extent() != placement.target.Extent();
        EXPECT_TRUE(Rect::Of(as_.monitor.Extent()).Within(placement.target) == placement.target);
        // Targets arrive relative to the pretended monitor and the real adapter wants them
        // relative to the desktop. The window's part right of x = 120 arrives as 0 to 240 and is
        // moved to 120 to 360. The wish to wait for the blank has been counted above and is not
        // passed on.
        return real_->Present(surface, {placement.source, placement.target.Moved(as_.monitor.left, as_.monitor.top)},
                              window, false);
    }

private:
    std::unique_ptr<Adapter> real_;
    // The fixture owns this, so engines must be destroyed before the fixture, as those local to a
    // test are.
    Pretence& as_;
};

// The monitors meet at x = 120 and the window runs from 40 to 360, so 80 of its columns belong to
// the left one and 240 to the right. A picture appears whole only if both adapters draw their
// part.
struct TwoMonitors : testing::Test {
    std::unique_ptr<Platform> Pretending()
    {
        return MakeWindowsPlatform([this](HWND host, Adapters& adapters) {
            for (Pretence* pretence : {&left, &right}) {
                // The real adapters are opened anew for each pretended monitor, because the first
                // is moved out of the list; any others are closed as the list goes out of scope.
                Adapters real;
                Must(OpenDirectDrawAdapters(host, real));
                adapters.push_back(std::make_unique<PretendingAdapter>(std::move(real[0]), *pretence));
            }
            return kOk;
        });
    }

    bool Show(Channel& channel)
    {
        // The colors turn before the picture is made, so a call cannot succeed on what the
        // previous one left in the window.
        std::ranges::rotate(colors, colors.begin() + 1);
        return channel.Decode(JpegCard(kSize, colors)) == kOk && Appears(window, colors);
    }

    Pretence left{{0, 0, 120, 1024}}, right{{120, 0, 1280, 1024}};
    Quadrants colors = kTestCard;
    TestWindow window{kPlace};
};

TEST_F(TwoMonitors, ShareAWindowThroughTheYuvFormatThatPassesItsTrial)
{
    left.canBlitYuv = right.canBlitYuv = true;
    Engine engine{Pretending(), window.handle, kRequired | kAvSyncDirectSurfaces};
    Channel channel{engine, {.window = window.handle}};
    channel.Start();
    for (const uint32_t flags : {uint32_t{kAvSyncDirectSurfaces}, uint32_t{kAvSyncDDrawOnePass}}) {
        Must(AvSync_SetFlags(engine.handle, flags));
        EXPECT_TRUE(Show(channel));
    }
    EXPECT_EQ(left.lastYuv, PictureFormat::Yuy2); // Wine creates YV12 surfaces, and cannot blit them
    EXPECT_TRUE(left.presents > 0 && right.presents > 0);

    // Cleared so that the check below can show that no surface in another format than the
    // desktop's was even tried once YUV is ruled out.
    left.lastYuv = PictureFormat::None;
    Must(AvSync_SetFlags(engine.handle, kAvSyncForceNonYuv));
    Must(AvSync_SetFlags(engine.handle, kAvSyncForceNonYuv | kAvSyncUnpacedVideo));
    channel.Set(set::AntiTearing{AvSyncAntiTearing::TallPictures});
    EXPECT_TRUE(Show(channel));
    EXPECT_EQ(left.lastYuv, PictureFormat::None);
    // The engine's start and four changes of flags add up to two openings, so a change of flags
    // must not reopen the adapters as a matter of course.
    EXPECT_EQ(left.opened, 2);
    EXPECT_EQ(left.blankWaits, 0); // 240 lines are not tall
}

// The caption above the picture and, when its context says so, a white patch over the picture's red quarter.
Result DrawCaptionAndPatch(void* patch, TAvSyncDrawInfo* info)
{
    const bool over = *static_cast<const bool*>(patch);
    // A query asks whether the callback will draw over the picture. It is answered without
    // painting, and the picture is composed or not accordingly.
    if (info->flags & kAvSyncDrawQuery) {
        info->overPicture = over;
        return kOk;
    }
    // The picture fills rows 40 to 239, so its red quarter is x 0 to 160 and y 40 to 140. The
    // patch lies inside it: (80, 90) is covered, while (60, 70) stays red.
    const RECT square{70, 80, 90, 100};
    if (over)
        FillRect(info->dc, &square, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The context is a bool here, so it must not be passed on: DrawCaption would store a uint32_t
    // through it.
    return DrawCaption(nullptr, info);
}

// Not kRequired, which makes every surface a window may need as the window is given. Each picture's Present still
// shows that DirectDraw drew it.
TEST_F(TwoMonitors, ComposeThePictureOnlyWithWhatIsDrawnOverIt)
{
    Engine engine{Pretending(), window.handle, kAvSyncDirectSurfaces | kAvSyncBackBufferGdi};
    // The order matters, since both rounds share an engine and widestSurface only grows. Had the
    // composed round come first, its 320 would hide the 160 expected of the other.
    for (bool over : {false, true}) {
        Channel channel{engine,
                        {.mask = kAvSyncParamMargins | kAvSyncParamDrawCallback | kAvSyncParamDrawContext,
                         .onDraw = DrawCaptionAndPatch,
                         .drawContext = &over,
                         .margins = {0, 40, 0, 0},
                         .window = window.handle}};
        channel.Set(set::Decorations{true});
        channel.Start();
        Must(channel.Decode(JpegCard(kSize)));
        EXPECT_TRUE(Appears(window, [&](const Image& image) {
            return image.At(160, 10).Near(kMagenta) && image.At(160, 37).Near(kBlack) &&
                   image.At(80, 90).Near(over ? kWhite : kRed) && image.At(60, 70).Near(kRed) &&
                   image.At(240, 90).Near(kGreen) && image.At(80, 190).Near(kBlue) && image.At(240, 190).Near(kYellow);
        })) << over;
        EXPECT_EQ(right.lastScaled, !over);
        // The back buffer comes with the first picture that is composed, as wide as the window; before, the widest
        // surface is the picture's.
        EXPECT_EQ(right.widestSurface, over ? kPlace.Width() : kSize.width) << over;
    }
}

TEST_F(TwoMonitors, RecoverFromLostSurfacesAndChangedModes)
{
    Engine engine{Pretending(), window.handle, kRequired};
    Channel channel{engine, {.window = window.handle}};
    channel.Start();
    right.nextPresent.store(kDDrawErrSurfaceLost);
    EXPECT_TRUE(Show(channel));
    EXPECT_EQ(right.opened, 1);
    // The failing restore is set up before the lost surface, because a Present may come at any
    // moment and must then find both. A restore that works keeps the adapter (opened stays 1); one
    // that fails has it opened again (2).
    right.nextRestore.store(kDDrawErrWrongMode);
    right.nextPresent.store(kDDrawErrSurfaceLost);
    EXPECT_TRUE(Show(channel));
    EXPECT_EQ(right.opened, 2);
}

TEST_F(TwoMonitors, LeaveToGdiWhatDirectDrawDoesNotOpen)
{
    // The opener adds no adapters and returns an error. With DirectDraw required that makes
    // initialization fail; without the flag the engine draws through GDI.
    const auto refusing = [] { return MakeWindowsPlatform([](HWND, Adapters&) { return kAvSyncErrDirectDrawOpen; }); };
    HAvSync handle = nullptr;
    EXPECT_EQ(AvSync_InitialOn(refusing(), &handle, {.host = window.handle, .flags = kRequired}),
              kAvSyncErrDisplayStart);

    // No adapter at all, and then adapters for every monitor but the window's.
    left.monitor = {-1600, 0, -800, 600};
    // Both monitors now end at or left of x = 0, while the window begins at 40, so no adapter
    // covers any of it.
    right.monitor = {-800, 0, 0, 600};
    for (const bool none : {true, false}) {
        Engine engine{none ? refusing() : Pretending(), window.handle};
        Channel channel{engine, {.window = window.handle}};
        channel.Start();
        EXPECT_TRUE(Show(channel)) << none;
        EXPECT_EQ(RenderModeOf(channel), AvSyncRenderMode::GdiDrawDib);
    }
}

TEST_F(TwoMonitors, FallBackToGdiWhenTheyDifferOrCannotStretch)
{
    left.canBlitYuv = true;
    {
        // The block destroys this engine and its adapters before canStretch changes below.
        Engine engine{Pretending(), window.handle};
        Channel channel{engine, {.window = window.handle}};
        channel.Start();
        EXPECT_TRUE(Show(channel));
        EXPECT_EQ(RenderModeOf(channel), AvSyncRenderMode::GdiDrawDib);
    }
    right.canStretch = false;
    HAvSync handle = nullptr;
    EXPECT_EQ(AvSync_InitialOn(Pretending(), &handle, {.host = window.handle, .flags = kRequired}),
              kAvSyncErrDirectDrawRequired);
    Engine engine{Pretending(), window.handle};
    uint32_t flags = 0;
    Must(AvSync_GetFlags(engine.handle, &flags));
    // No flags were given, so the GDI flag read back is the engine's own choice written into them.
    EXPECT_EQ(flags, kAvSyncGdi);
}

} // namespace
} // namespace korvane::test
