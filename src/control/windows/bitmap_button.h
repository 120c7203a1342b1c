// The round picture button of the bar and its panes, with its tooltip. Its parent must reflect notifications, and gets
// BN_CLICKED as from any button. Window thread only.
#pragma once

#include "control/windows/tool_tip.h"

namespace korvane {

// Sent to the parent of a push-notify button, with the button in wParam and a PushNews in lParam.
inline constexpr UINT UM_PUSH_BUTTON = 4325;
enum PushNews : LPARAM { kPushed = 1, kReleased = 2 };

// Four square cells of a bitmap resource, from `firstCell` on: normal, inactive, hover, pressed.
struct ButtonFace {
    int bitmap = 0;
    int firstCell = 0;
};

class CBitmapButton final : public com::Window {
public:
    ~CBitmapButton() override { Destroy(); }

    // Hidden until it is shown.
    bool Create(HWND parent, int size, ButtonFace face);

    void SetFace(ButtonFace face);
    // Also the button's name for screen readers.
    void SetToolTipText(const std::wstring& text);
    // An inactive button ignores the mouse and the keyboard but, unlike a disabled one, still shows its tooltip.
    void SetActive(bool active);
    void SetLatched(bool latched);
    bool IsLatched() const { return latched_; }

    // Reports each press and exactly one release for it, however the press ends, and holds the cursor in between.
    void EnablePushNotify() { pushNotify_ = true; }
    bool IsPressed() const { return pressed_; }
    // Ends a press without a click.
    void CancelPress();

private:
    com::Handled OnMessage(const com::Message& message) override;
    com::Handled BeginPress(const com::Message& message);
    void EndPress();
    void Notify(PushNews news);
    void SetHover(bool hover);
    void Draw(const DRAWITEMSTRUCT& item) const;

    CToolTipWnd toolTip_;
    GdiObject<HBITMAP> strip_;
    ButtonFace face_;
    bool active_ = true;
    bool latched_ = false;
    bool pushNotify_ = false;
    bool hover_ = false;
    bool pressed_ = false;
};

GdiObject<HBITMAP> LoadArt(int resource);

} // namespace korvane
