// The base of the control bar and of the editors' side panels: a child window that shows its parent's background, takes
// part in keyboard navigation and scrolls its children when it is smaller than it was created. Window thread only.
#pragma once

#include "control/windows/window_util.h"

namespace korvane {

class CScrollPane : public com::Window {
public:
    static constexpr DWORD kDefaultStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

    ~CScrollPane() override;

    // The size of `bounds` is that of the content.
    bool Create(HWND parent, const Rect& bounds, DWORD style = kDefaultStyle);
    // After the pane has been sized.
    void UpdateScrollBars();
    void ResetScroll();

protected:
    com::Handled OnMessage(const com::Message& message) override;

    // Also gets the notifications of trackbars, which have their window in lParam. By default scrolls the content.
    virtual void OnHScroll(const com::Message& message);
    virtual void OnCommand(HWND /*child*/, WORD /*notification*/) {}
    // Null leaves a label transparent and a trackbar white.
    virtual HBRUSH GetCtlColorBrush(HDC /*dc*/, HWND /*child*/) { return nullptr; }

private:
    struct Axis {
        int bar;
        int pixelsPerUnit;
        int most = 0;
        int position = 0;
    };

    void Fit(Axis& axis, int excessPixels);
    void Scroll(Axis& axis, WPARAM request, int page);
    void ScrollTo(Axis& axis, int position);
    HBRUSH BrushFor(HDC dc, HWND child);

    Size content_;
    Axis across_{SB_HORZ, 8};
    Axis down_{SB_VERT, 4};
};

// Lets a trackbar on a pane show the pane's background. Use it with Subclass().
class CTransparentTrackbar final : public com::Window {
public:
    // After the background has changed.
    void Refresh();

private:
    com::Handled OnMessage(const com::Message& message) override;
};

} // namespace korvane
