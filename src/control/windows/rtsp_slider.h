// The bar's position slider. A click jumps to the place, a drag shows the time in a tooltip, and a release over the
// slider sends UM_RTSP_SEEK to the owner. Window thread only.
#pragma once

#include "control/windows/tool_tip.h"

namespace korvane {

class CRtspSlider final : public com::Window {
public:
    ~CRtspSlider() override { Destroy(); }

    bool Create(HWND owner, HWND bar);
    // Ignored from the start of a drag until its seek has played, so that the thumb does not jump back in between.
    void FollowStream(int position);
    void AwaitSeek(bool awaited);

private:
    com::Handled OnMessage(const com::Message& message) override;
    com::Handled BeginDrag(const com::Message& message);
    com::Handled FinishDrag(const com::Message& message);
    void EndDrag();
    void ShowTime();
    Rect Part(UINT request) const;
    bool Holds(Point point) const;

    HWND owner_ = nullptr;
    CToolTipWnd toolTip_;
    bool dragging_ = false;
    bool seekAwaited_ = false;
};

} // namespace korvane
