// What the volume and zoom panes share: a button in the bar that opens a small top-level window. The button moves into
// that window while it is open, so that the window seems to grow around it. Window thread only.
#pragma once

#include "control/windows/bitmap_button.h"
#include "control/windows/geometry/placement.h"

namespace korvane {

class PopupPane : public com::Window {
public:
    ~PopupPane() override;

    // These open the popup, beside the bar or near a point of the screen, or close it when it is open.
    void ShowPopup();
    void ShowPopupAt(Point point);
    void HidePopup();

    // For the bar and the popup alike. False when the button is not the pane's.
    virtual bool OnButtonClicked(HWND button);

protected:
    struct Design {
        const wchar_t* windowClass;
        Size size;
        Rect rest; // the corner of the popup that lies over the bar, from the button's own top-left corner
        bool mayGoLeft;
        ButtonFace closedFace;
        ButtonFace openFace;
    };
    struct Opening {
        bool atPoint = false;
        bool upwards = false;
        bool leftwards = false;
    };

    // `owner` gets the pane's messages.
    bool Create(HWND owner, HWND bar, const Design& design);
    void SetTitles(std::wstring title, std::wstring hideText);
    bool IsOpen() const { return open_; }
    // The button's place in the bar.
    void SetHome(Point home);
    // Where the button is, in the window that holds it now.
    Point ButtonCorner() const;
    HWND CreateChild(const wchar_t* className, DWORD style, const Rect& bounds) const;

    com::Handled OnMessage(const com::Message& message) override;
    // Before the popup shows, and after it has gone.
    virtual void OnOpen(const Opening& opening) = 0;
    virtual void OnClosed() = 0;
    virtual void OnTrackbar() = 0;

    HWND owner_ = nullptr;
    HWND bar_ = nullptr;
    CBitmapButton barButton_;

private:
    Rect RestOnScreen() const;
    void Open(const Opening& opening);
    void UpdateButton();
    void OnCapturedClick(const com::Message& message);

    Design design_{};
    Point home_;
    std::wstring title_;
    std::wstring hideText_;
    bool open_ = false;
};

} // namespace korvane
