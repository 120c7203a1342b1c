// A frame with a hole, which stands for one rectangle over a picture: a privacy mask, a motion window, or the part that
// the digital zoom enlarges. With a caption the user moves it by that, sizes it by its edges and closes it; without one
// it can only be moved. It draws and drags itself, so that it measures the same on every version of Windows.
//
// Its parent gets UM_REGION_ACTIVATE, UM_REGION_DESTROY and UM_REGION_MOVED, with the index in the low word of wParam
// and the kind in the high one. The last comes for each step of the user's drag only, after the window has moved.
// Rectangles are in the parent's client coordinates. Window thread only.
#pragma once

#include "control/windows/geometry/region_frame.h"
#include "control/windows/window_util.h"

#include <string>

namespace korvane {

class CTransWnd final : public com::Window {
public:
    struct Options {
        bool caption = false;
        bool snapToGrid = false;
        bool syncNotify = false; // UM_REGION_MOVED is sent, not posted
        WORD kind = 0;
        WORD index = 0xFFFF;
    };

    // Visible, and above its siblings.
    bool Create(HWND parent, const Options& options, const Rect& inner);

    // What the user's drags keep the inner rectangle in.
    void SetBounds(const Rect& bounds) { frame_.bounds = bounds; }
    Rect GetInnerRect() const { return frame_.Inner(PlaceOf(Handle())); }
    void SetInnerRect(const Rect& inner) { Place(Handle(), frame_.Outer(inner)); }
    void AlignToGrid() { Place(Handle(), frame_.AlignedToGrid(PlaceOf(Handle()))); }

    void SetName(std::wstring_view name);
    void SetFont(HFONT font); // borrowed
    void SetActive(bool active);

    // Moves the window with the mouse, whose left button is down at `grip`.
    void BeginDrag(Point grip, FrameEdges edges = {});

private:
    struct Drag {
        Rect start;
        Point grip;
        FrameEdges edges;
    };

    com::Handled OnMessage(const com::Message& message) override;
    void OnButtonDown(Point point);
    void OnButtonUp(Point point);
    void OnDrag(Point point);
    void ShowCursorShape() const;
    void CutHole();
    void Paint() const;
    Rect CloseGlyph() const;
    FrameEdges EdgesAt(Point point) const;
    WPARAM Identity() const { return MAKEWPARAM(options_.index, options_.kind); }

    Options options_;
    RegionFrame frame_;
    std::wstring name_;
    HFONT font_ = nullptr;
    bool active_ = false;
    bool closePressed_ = false;
    std::optional<Drag> drag_;
};

} // namespace korvane
