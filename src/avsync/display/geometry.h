// Where pictures go: margins, alignment, zoom, and windows that lie across monitors. Pure arithmetic.
#pragma once

#include "avsync/avsync_types.h"
#include "avsync/picture/picture.h"
#include "avsync/picture/rect.h"

#include <optional>
#include <span>

namespace korvane {

// Part of a picture or surface, and where it is scaled to.
struct Placement {
    Rect source;
    Rect target;

    bool operator==(const Placement&) const = default;
    bool Empty() const { return source.Empty() || target.Empty(); }
};

// Empty when the insets leave nothing. Negative insets count as none.
Rect Inset(const Rect& rect, const AvSyncInsets& insets);

// The top, bottom, left and right strips of `outer` that `inner` leaves free.
std::array<Rect, 4> StripsAround(const Rect& outer, const Rect& inner);

// `source` scaled into `area`, or at its actual size, aligned by a set of AvSyncAlignment and cut to fit.
Placement FitPicture(const Rect& source, const Rect& area, bool stretch, uint32_t alignment);

// The part of the picture that the marker stands for when the navigator stands for all of it.
std::optional<Rect> ZoomSource(const Rect& navigator, const Rect& marker, Size picture);

// Where a rectangle of the picture, measured as if the picture had the `reference` size, appears.
Rect MapToTarget(const Rect& rect, Size reference, Size picture, const Placement& placement);

// Cuts a placement whose target is in screen coordinates to a monitor, and the source in proportion.
// The resulting target is in the monitor's own coordinates.
Placement ClipToMonitor(const Placement& placement, const Rect& monitor);

// Sizes rounded up to a multiple of 64, so that a slowly growing picture does not renew its surfaces every time.
Size GrowAligned(Size current, Size needed);

struct MonitorState {
    Rect bounds;
    PictureFormat format = PictureFormat::None; // in which it takes pictures; None if only GDI can draw there
};

enum class LayoutMode { Hidden, Gdi, DirectDraw };

struct Layout {
    LayoutMode mode = LayoutMode::Hidden;
    uint32_t monitors = 0; // a bit for each one that the window touches
};

// DirectDraw draws a window when every monitor under it takes pictures in the same format.
Layout ChooseLayout(const Rect& window, std::span<const MonitorState> monitors);

} // namespace korvane
