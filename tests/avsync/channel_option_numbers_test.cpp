/*
 * Checks that the numbered form of a channel option, a number with two integers, is turned into
 * the typed record it stands for, and that AvSync_SetOption accepts the numbered form. The first
 * test sends a table of numbers through AvSyncChannelOptionFromNumber and compares the variant it
 * returns by Same, which picks the comparison by the type held. The second calls AvSync_SetOption
 * on a channel, where some numbers without a record have an answer of their own.
 */
#include "avsync/channel_option_numbers.h"
#include "avsync/support/fake_platform.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

using Number = EAvSyncChannelOption;

// Has to stand before Same, whose generic lambda finds it by ordinary lookup from where the lambda
// is written; the record's own namespace does not lead here.
bool operator==(const set::DisplayRects& a, const set::DisplayRects& b)
{
    const auto same = [](const AvSyncViewArea& x, const AvSyncViewArea& y) {
        return x.isWindow == y.isWindow && x.window == y.window && x.left == y.left && x.top == y.top &&
               x.right == y.right && x.bottom == y.bottom && x.insets.left == y.insets.left &&
               x.insets.top == y.insets.top && x.insets.right == y.insets.right && x.insets.bottom == y.insets.bottom;
    };
    return same(a.rects.navigator, b.rects.navigator) && same(a.rects.marker, b.rects.marker) &&
           a.rects.zoom == b.rects.zoom && a.rects.mirror == b.rects.mirror && a.mask == b.mask;
}

// Compares address and length, not contents: the record has to refer to the very buffer that was
// passed, and spans have no comparison of their own.
template <typename Buffer>
bool SameBuffer(const Buffer& a, const Buffer& b)
{
    return a.buffer.data() == b.buffer.data() && a.buffer.size() == b.buffer.size();
}

bool Same(const AvSyncChannelOption& a, const AvSyncChannelOption& b)
{
    // Has to come first, since std::get below throws if b holds another alternative than a.
    if (a.index() != b.index())
        return false;
    return std::visit(
        [&](const auto& typed) {
            using Typed = std::decay_t<decltype(typed)>;
            const Typed& expected = std::get<Typed>(b);
            // Chosen at compile time, because the comparison in the other branch would not compile
            // for records that hold a span.
            if constexpr (std::is_same_v<Typed, set::PictureBuffer> || std::is_same_v<Typed, set::SoundBuffer>)
                return SameBuffer(typed, expected);
            else
                return typed == expected;
        },
        a);
}

// Serves as a function whose address the hook options can carry and the test can compare.
Result Hook(void*, AvSyncHookMedia)
{
    return kOk;
}

TEST(NumberedChannelOptions, EachNumberGivesItsRecord)
{
    uint8_t bytes[16];
    int context = 0;
    const char path[] = "back.jpg";
    const TAvSyncDisplayRects rects{.navigator = {.left = 1, .top = 2, .right = 3, .bottom = 4}, .zoom = true};
    // Any distinct address will do for a handle that is merely compared.
    const auto bitmap = reinterpret_cast<BitmapHandle>(&context);
    // What the two integers carry differs by option. The hooks take the context first and the
    // function second, the buffers take the size first and the address second, and options without
    // arguments ignore both, as Repaint does with 9 and 9.
    struct Case {
        Number number;
        intptr_t value;
        intptr_t value2;
        AvSyncChannelOption expected;
    };
    // The edge cases among the rows: 7 counts as true just as 1 does, a null address gives an
    // empty picture buffer although the size says 16, and a negative size gives a sound buffer of
    // length 0 that keeps its address.
    const Case cases[] = {
        {Number::Deblocking, 1, 0, set::Deblocking{true}},
        {Number::Decorations, 0, 0, set::Decorations{false}},
        {Number::Stretch, -1, 0, set::Stretch{true}}, // the host's TRUE, sign-extended
        {Number::Alignment, kAvSyncAlignRight, kAvSyncAlignTop, set::Alignment{kAvSyncAlignRight, kAvSyncAlignTop}},
        {Number::MotionEvents, 7, 0, set::MotionEvents{true}},
        {Number::LeftMargin, -3, 0, set::LeftMargin{-3}},
        {Number::RightMargin, 4, 0, set::RightMargin{4}},
        {Number::TopMargin, 5, 0, set::TopMargin{5}},
        {Number::BottomMargin, 6, 0, set::BottomMargin{6}},
        {Number::DisplayRects, AvSyncValue(&rects), kAvSyncRectsNavigator,
         set::DisplayRects{rects, kAvSyncRectsNavigator}},
        {Number::Repaint, 9, 9, set::Repaint{}},
        {Number::MediaMode, 3, 0, set::MediaMode{AvSyncMediaMode::AudioVideo}},
        {Number::NotifyVideo, 1, 0, set::NotifyVideo{true}},
        {Number::NotifyAudio, 0, 0, set::NotifyAudio{false}},
        {Number::HookFormat, 6, 0, set::HookFormat{AvSyncImageFormat::Bmp24}},
        {Number::JpegQuality, 30, 0, set::JpegQuality{30}},
        {Number::SecondHook, AvSyncValue(&context), reinterpret_cast<intptr_t>(&Hook), set::SecondHook{Hook, &context}},
        {Number::RenderHook, AvSyncValue(&context), reinterpret_cast<intptr_t>(&Hook), set::RenderHook{Hook, &context}},
        {Number::PictureBuffer, sizeof bytes, AvSyncValue(bytes), set::PictureBuffer{bytes}},
        {Number::PictureBuffer, sizeof bytes, 0, set::PictureBuffer{}},
        {Number::SoundBuffer, -5, AvSyncValue(bytes), set::SoundBuffer{std::span{bytes, 0}}},
        {Number::Pause, 1, 0, set::Pause{true}},
        {Number::DisplayPeriod, 3, 1, set::DisplayPeriod{3, true}},
        {Number::BackgroundFile, AvSyncValue(path), 0, set::BackgroundFile{path}},
        {Number::BackgroundBitmap, AvSyncValue(bitmap), 0, set::BackgroundBitmap{bitmap}},
        {Number::FullQueue, 2, 0, set::FullQueue{AvSyncFullQueue::Flush}},
        {Number::OverlayBlocks, 1, 0, set::OverlayBlocks{true}},
        {Number::Flush, 0, 0, set::Flush{}},
        {Number::RefreshLayout, 0, 0, set::RefreshLayout{}},
        {Number::Deinterlace, 1, 0, set::Deinterlace{true}},
        {Number::DeinterlaceSettings, 2, 1, set::DeinterlaceSettings{2, true}},
        {Number::Unpaced, 1, 0, set::Unpaced{true}},
        {Number::PlaybackRate, 2, 3, set::PlaybackRate{2, 3}},
        {Number::AntiTearing, 3, 0, set::AntiTearing{AvSyncAntiTearing::TallPictures}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.number));
        const std::optional<AvSyncChannelOption> typed = AvSyncChannelOptionFromNumber(c.number, c.value, c.value2);
        // An empty result ends the test here, before the next line would read a record that is not
        // there.
        ASSERT_TRUE(typed);
        EXPECT_TRUE(Same(*typed, c.expected));
    }

    // These give no record, whether the number is unknown or has to be handled without one.
    for (const Number none : {Number{24}, Number{0}, Number::GetTimes, Number::RecorderWord, Number::VideoWord})
        EXPECT_FALSE(AvSyncChannelOptionFromNumber(none, 1, 1)) << static_cast<int>(none);
    // The rectangles are passed by address, so with a null address there is nothing to make a
    // record from.
    EXPECT_FALSE(AvSyncChannelOptionFromNumber(Number::DisplayRects, 0, kAvSyncRectsAll));
}

TEST(NumberedChannelOptions, AnswerForTheChannel)
{
    FakeDevices devices;
    FakeEngine engine{devices};
    Channel channel{engine};
    EXPECT_EQ(AvSync_SetOption(channel.handle, Number::Repaint), kOk);
    // The number is valid, so this failure comes from carrying out the option and must reach the
    // caller.
    EXPECT_EQ(AvSync_SetOption(channel.handle, Number::BackgroundFile, AvSyncValue("missing.jpg")), kFailed);
    // Accepted without effect on the result, although RecorderWord and VideoWord give no record
    // above; the unknown number 24 is refused.
    for (const Number placeholder : {Number::RecorderWord, Number::NotifyWord, Number::VideoWord})
        EXPECT_EQ(AvSync_SetOption(channel.handle, placeholder, 1), kOk);
    EXPECT_EQ(AvSync_SetOption(channel.handle, Number{24}), kErrBadArgument);
    EXPECT_EQ(AvSync_SetOption(channel.handle, Number::DisplayRects, 0, kAvSyncRectsAll), kErrBadArgument);
    EXPECT_EQ(AvSync_SetOption(nullptr, Number::Repaint), kErrBadArgument);
    // The channel is checked even for a placeholder, which would give kOk on a valid channel.
    EXPECT_EQ(AvSync_SetOption(nullptr, Number::RecorderWord), kErrBadArgument);

    // Both start at 1, so that a call which reports success but writes nothing does not pass for
    // one that stored a zero.
    uint32_t shown = 1, heard = 1;
    // Here the two integers are addresses to write to, and the results must agree with those of
    // AvSync_GetPresentedTimes.
    EXPECT_EQ(AvSync_SetOption(channel.handle, Number::GetTimes, AvSyncValue(&shown), AvSyncValue(&heard)), kOk);
    AvSyncPresentedTimes times;
    Must(AvSync_GetPresentedTimes(channel.handle, &times));
    EXPECT_EQ(shown, times.videoSeconds);
    EXPECT_EQ(heard, times.audioSeconds);
    // Both addresses are required: one missing is enough for a refusal.
    EXPECT_EQ(AvSync_SetOption(channel.handle, Number::GetTimes, AvSyncValue(&shown), 0), kErrNullArgument);
}

} // namespace
} // namespace korvane::test
