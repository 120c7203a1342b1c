/*
 * Works out which part of a picture goes where, as pairs of source and target rectangles, and
 * which monitors a window touches. A placement typically starts in FitPicture, may be cut down to
 * one monitor by ClipToMonitor, and serves MapToTarget for anything drawn over the picture. The
 * functions keep no state and depend on their arguments alone.
 */
#include "avsync/display/geometry.h"

namespace korvane {
namespace {

constexpr int kSizeStep = 64;

// The product is formed in 64 bits, so that large coordinates do not overflow. The quotient is cut
// towards zero, and callers must rule out a zero denominator.
int Scale(int value, int numerator, int denominator)
{
    return static_cast<int>(int64_t{value} * numerator / denominator);
}

// How much of the spare room goes before the picture.
int Lead(int spare, bool atStart, bool atEnd)
{
    return atStart ? 0 : atEnd ? spare : spare / 2;
}

} // namespace

// Each inset is limited by itself: a negative one counts as 0, and one larger than the rectangle
// as its full width or height.
Rect Inset(const Rect& rect, const AvSyncInsets& insets)
{
    const auto across = [&](int inset) { return std::clamp(inset, 0, std::max(rect.Width(), 0)); };
    const auto down = [&](int inset) { return std::clamp(inset, 0, std::max(rect.Height(), 0)); };
    const Rect inner{rect.left + across(insets.left), rect.top + down(insets.top), rect.right - across(insets.right),
                     rect.bottom - down(insets.bottom)};
    return inner.Within(rect);
}

// The top and bottom strips take the full width and the side strips only the inner height, so no
// pixel is covered twice. For 100x100 around 10,20 to 90,80 the sides run from 20 to 80. An empty
// inner rectangle leaves the whole outer one as a single strip.
std::array<Rect, 4> StripsAround(const Rect& outer, const Rect& inner)
{
    if (inner.Empty())
        return {outer};
    return {
        Rect{outer.left, outer.top, outer.right, inner.top}, Rect{outer.left, inner.bottom, outer.right, outer.bottom},
        Rect{outer.left, inner.top, inner.left, inner.bottom}, Rect{inner.right, inner.top, outer.right, inner.bottom}};
}

Placement FitPicture(const Rect& source, const Rect& area, bool stretch, uint32_t alignment)
{
    if (stretch)
        return {source, area};
    const Size shown{std::min(source.Width(), area.Width()), std::min(source.Height(), area.Height())};
    // Without stretching, the same size is placed in the source and in the area, so nothing is
    // scaled. Centred, a source 640 wide in an area 400 wide shows its columns 120 to 520; a
    // source 480 high in an area 600 high starts 60 down. Left wins over right, and top over
    // bottom, if both are set.
    const auto alignedIn = [&](const Rect& room) {
        const int x = Lead(room.Width() - shown.width, alignment & kAvSyncAlignLeft, alignment & kAvSyncAlignRight);
        const int y = Lead(room.Height() - shown.height, alignment & kAvSyncAlignTop, alignment & kAvSyncAlignBottom);
        return Rect::At(room.left + x, room.top + y, shown);
    };
    return {alignedIn(source), alignedIn(area)};
}

std::optional<Rect> ZoomSource(const Rect& navigator, const Rect& marker, Size picture)
{
    // The marker has to start inside the navigator and be no larger than it. It may still stick
    // out at the right or bottom, which is cut off below.
    if (navigator.Empty() || marker.Empty() || marker.left < navigator.left || marker.top < navigator.top ||
        marker.left >= navigator.right || marker.top >= navigator.bottom || !navigator.Extent().Holds(marker.Extent()))
        return std::nullopt;
    const auto across = [&](int length) { return Scale(length, picture.width, navigator.Width()); };
    const auto down = [&](int length) { return Scale(length, picture.height, navigator.Height()); };
    // In a navigator 160 wide over a picture 640 wide, a marker 40 in and 80 wide selects columns
    // 160 to 480.
    const Rect source = Rect::At(across(marker.left - navigator.left), down(marker.top - navigator.top),
                                 {across(marker.Width()), down(marker.Height())})
                            .Within(Rect::Of(picture));
    // A small marker can round down to nothing when the picture is smaller than the navigator.
    return source.Empty() ? std::nullopt : std::optional{source};
}

Rect MapToTarget(const Rect& rect, Size reference, Size picture, const Placement& placement)
{
    const Rect& source = placement.source;
    const Rect& target = placement.target;
    // Rules out the zero divisors in the two mappings below.
    if (placement.Empty() || Rect::Of(reference).Empty())
        return {};
    // Far outside any window, yet nowhere near an overflow.
    const auto whole = [](double value) { return static_cast<int>(std::clamp(value, -1e6, 1e6)); };
    // Goes from reference to picture to target: with a reference 320 wide, a picture 640 wide and
    // all of it shown 1280 wide, x 100 becomes 200 and then 400.
    const auto mapX = [&](double x) {
        return target.left +
               whole((x * picture.width / reference.width - source.left) * target.Width() / source.Width());
    };
    const auto mapY = [&](double y) {
        return target.top +
               whole((y * picture.height / reference.height - source.top) * target.Height() / source.Height());
    };
    return Rect{mapX(rect.left), mapY(rect.top), mapX(rect.right), mapY(rect.bottom)}.Within(target);
}

Placement ClipToMonitor(const Placement& placement, const Rect& monitor)
{
    const Rect& source = placement.source;
    const Rect& target = placement.target;
    const Rect visible = target.Within(monitor);
    if (visible.Empty())
        return {};
    // Cuts the source in proportion to the target. If columns 0 to 400 are shown at 824 to 1624
    // and the monitor starts at 1024, it gets columns 100 to 400 at its own 0 to 600. Target sizes
    // cannot be 0 here, as part of the target is visible.
    const auto mapX = [&](int x) { return source.left + Scale(x - target.left, source.Width(), target.Width()); };
    const auto mapY = [&](int y) { return source.top + Scale(y - target.top, source.Height(), target.Height()); };
    return {{mapX(visible.left), mapY(visible.top), mapX(visible.right), mapY(visible.bottom)},
            visible.Moved(-monitor.left, -monitor.top)};
}

Size GrowAligned(Size current, Size needed)
{
    // Width and height grow separately and never shrink. Rounding up to 64 spares a new buffer for
    // every few pixels while a window is being enlarged: 65 already gives 128.
    const auto grown = [](int have, int need) {
        return need <= have ? have : (need + kSizeStep - 1) / kSizeStep * kSizeStep;
    };
    return {grown(current.width, needed.width), grown(current.height, needed.height)};
}

Layout ChooseLayout(const Rect& window, std::span<const MonitorState> monitors)
{
    Layout layout;
    PictureFormat common = PictureFormat::None;
    for (size_t i = 0; i < monitors.size(); ++i) {
        if (window.Within(monitors[i].bounds).Empty())
            continue;
        // Once two formats differ, `common` stays None: Rgb32, Rgb565, Rgb32 ends in Gdi. One
        // touched monitor whose own format is None has the same effect.
        common = layout.monitors == 0 || monitors[i].format == common ? monitors[i].format : PictureFormat::None;
        // Bit i stands for monitors[i], so the order of the span matters to whoever reads the
        // mask.
        layout.monitors |= 1u << i;
        layout.mode = common == PictureFormat::None ? LayoutMode::Gdi : LayoutMode::DirectDraw;
    }
    return layout;
}

} // namespace korvane
