// The digital zoom's popup and, inside it, the navigator: a window into which the engine draws the whole picture, with
// a marker around the part that is enlarged. The engine reads both windows' places, also while the popup is closed.
// The owner gets the UM_DZOOM_ messages. Window thread only.
#pragma once

#include "control/windows/geometry/zoom_map.h"
#include "control/windows/popup_pane.h"
#include "control/windows/trans_wnd.h"

namespace korvane {

class CDigitalZoomRect final : public com::Window {
public:
    // The parent gets UM_DZOOM_RECT whenever the marker has moved.
    bool Create(HWND parent, HWND owner, const ZoomMap& map);
    void FitTo(const ZoomMap& map, Point corner);
    void Enable(bool enabled);

    HWND MarkerWindow() const { return marker_.Handle(); }
    Rect Marker() const { return PlaceOf(marker_.Handle()); }
    void MoveMarker(const Rect& outer);

private:
    com::Handled OnMessage(const com::Message& message) override;
    void OnButtonDown(Point point);
    void Paint() const;

    HWND owner_ = nullptr;
    RegionFrame frame_;
    CTransWnd marker_;
};

class CDigitalZoomPane final : public PopupPane {
public:
    // The trackbar ends at this maximum for good.
    bool Create(HWND owner, HWND bar, int maxFactor);
    void SetTexts(std::wstring title, std::wstring hideText, const std::wstring& disableText,
                  const std::wstring& factorText);
    void SetFont(HFONT font);
    void ShowInBar(bool shown);

    // A factor outside the limits becomes 100. The owner is told the one in use.
    void SetZoomFactor(int factor);
    void SetMaxZoom(int factor);
    // In the picture's pixels. A negative coordinate stays as it is.
    void SetZoomOrigin(Point origin);
    void SetVideoSize(Size video);
    // Sends nothing.
    void EnableZoomControls(bool enabled, bool checkBoxAvailable);
    Rect GetZoomRect() const { return map_.Shown(navigator_.Marker(), factor_); }
    const CDigitalZoomRect& Navigator() const { return navigator_; }

    bool OnButtonClicked(HWND button) override;

private:
    com::Handled OnMessage(const com::Message& message) override;
    void OnOpen(const Opening& opening) override;
    void OnClosed() override;
    void OnTrackbar() override;
    void PlaceChildren();
    void WatchCursor() const;

    ZoomMap map_;
    CDigitalZoomRect navigator_;
    HWND checkBox_ = nullptr;
    HWND factorLabel_ = nullptr;
    HWND valueLabel_ = nullptr;
    HWND leastLabel_ = nullptr;
    HWND mostLabel_ = nullptr;
    HWND trackbar_ = nullptr;
    int factor_ = kNoZoom;
    int maxFactor_ = kNoZoom;
    int shiftDown_ = 0;
};

} // namespace korvane
