#include "control/windows/tool_tip.h"

namespace korvane {
namespace {

// Hosts without version 6 of the common controls refuse the full record.
constexpr UINT kToolInfoSize = 44;

} // namespace

bool CToolTipWnd::Create(HWND tool, Kind kind)
{
    const INITCOMMONCONTROLSEX classes{sizeof classes, ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    tool_ = tool;
    flags_ = TTF_IDISHWND | (kind == Kind::Tracking ? TTF_TRACK | TTF_ABSOLUTE : 0);
    if (!Subclass(com::CreateStockWindow(
            TOOLTIPS_CLASSW,
            {.parent = tool, .style = WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, .exStyle = WS_EX_TOPMOST})))
        return false;
    SendTool(TTM_ADDTOOLW);
    return true;
}

void CToolTipWnd::SendTool(UINT message, WPARAM wParam, const wchar_t* text)
{
    // The tool is its own owner, so that it can change parents without being added again.
    TOOLINFOW info{};
    info.cbSize = kToolInfoSize;
    info.uFlags = flags_;
    info.hwnd = tool_;
    info.uId = reinterpret_cast<UINT_PTR>(tool_);
    info.lpszText = const_cast<wchar_t*>(text);
    SendMessageW(Handle(), message, wParam, reinterpret_cast<LPARAM>(&info));
}

void CToolTipWnd::SetText(const std::wstring& text)
{
    SendMessageW(Handle(), TTM_ACTIVATE, !text.empty(), 0);
    SendTool(TTM_UPDATETIPTEXTW, 0, text.c_str());
}

void CToolTipWnd::Relay(const com::Message& message)
{
    if (message.id < WM_MOUSEFIRST || message.id > WM_MOUSEWHEEL)
        return;
    MSG record{tool_, message.id, message.wParam, message.lParam, 0, {}};
    SendMessageW(Handle(), TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&record));
}

void CToolTipWnd::ShowAt(Point onScreen)
{
    SendMessageW(Handle(), TTM_TRACKPOSITION, 0, MAKELPARAM(onScreen.x, onScreen.y));
    SendTool(TTM_TRACKACTIVATE, TRUE);
}

void CToolTipWnd::Hide()
{
    SendTool(TTM_TRACKACTIVATE, FALSE);
    SendMessageW(Handle(), TTM_POP, 0, 0);
}

} // namespace korvane
