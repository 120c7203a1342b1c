// A tooltip for one window. Window thread only.
#pragma once

#include "control/windows/window_util.h"

#include <string>

namespace korvane {

class CToolTipWnd final : private com::Window {
public:
    // The tip appears when the mouse rests on the tool, or where and while the owner says.
    enum class Kind { Hover, Tracking };

    ~CToolTipWnd() override { Destroy(); }

    bool Create(HWND tool, Kind kind);
    using Window::Destroy;

    // An empty text switches the tip off.
    void SetText(const std::wstring& text);
    // A hover tip must see every message of its tool.
    void Relay(const com::Message& message);
    void ShowAt(Point onScreen);
    void Hide();

private:
    com::Handled OnMessage(const com::Message&) override { return com::kUnhandled; }
    void SendTool(UINT message, WPARAM wParam = 0, const wchar_t* text = L"");

    HWND tool_ = nullptr;
    UINT flags_ = 0;
};

} // namespace korvane
