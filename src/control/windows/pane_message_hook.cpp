#include "control/windows/pane_message_hook.h"

#include "foundation/os/os.h"
#include "foundation/os/owner.h"

#include <windowsx.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace korvane {
namespace {

using Use = CPaneMessageHook::Use;

struct ThreadHooks {
    Owner<HHOOK, UnhookWindowsHookEx> keys;  // sees every message, while a pane that takes dialog keys is shown
    Owner<HHOOK, UnhookWindowsHookEx> wheel; // sees the mouse messages only
    std::set<std::pair<HWND, Use>> windows;
};

CritSec hooksLock; // never held while a message is sent
std::map<DWORD, ThreadHooks> hooks;

bool IsAdded(HWND window, Use use)
{
    const Lock lock{hooksLock};
    const auto found = hooks.find(GetCurrentThreadId());
    return found != hooks.end() && found->second.windows.contains({window, use});
}

// Typed text takes the host's usual way.
bool MayNavigate(const MSG& message)
{
    const WPARAM code = message.wParam;
    if (message.message == WM_CHAR)
        return code == VK_TAB || code == VK_RETURN || (code >= VK_PRIOR && code <= VK_DOWN);
    return message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST;
}

bool RouteKey(MSG& message)
{
    for (HWND window = message.hwnd; window; window = GetAncestor(window, GA_PARENT)) {
        if (IsAdded(window, Use::DialogKeys))
            return IsDialogMessageW(window, &message);
    }
    return false;
}

LRESULT CALLBACK GetMsgProc(int code, WPARAM removal, LPARAM record)
{
    if (code >= 0 && (removal & PM_REMOVE)) {
        MSG& message = *reinterpret_cast<MSG*>(record);
        if (MayNavigate(message) && RouteKey(message))
            message = {};
    }
    return CallNextHookEx(nullptr, code, removal, record);
}

// The hook is not told which keys and buttons are held with the wheel.
WPARAM KeysHeld()
{
    constexpr std::pair<int, WPARAM> kKeys[] = {
        {VK_LBUTTON, MK_LBUTTON},   {VK_RBUTTON, MK_RBUTTON}, {VK_MBUTTON, MK_MBUTTON}, {VK_XBUTTON1, MK_XBUTTON1},
        {VK_XBUTTON2, MK_XBUTTON2}, {VK_SHIFT, MK_SHIFT},     {VK_CONTROL, MK_CONTROL}};
    WPARAM held = 0;
    for (const auto& [key, flag] : kKeys) {
        if (GetKeyState(key) < 0)
            held |= flag;
    }
    return held;
}

bool RouteWheel(const MOUSEHOOKSTRUCTEX& mouse)
{
    const HWND under = WindowFromPoint(mouse.pt);
    return under != mouse.hwnd && IsAdded(under, Use::Wheel) &&
           PostMessageW(under, WM_MOUSEWHEEL, MAKEWPARAM(KeysHeld(), HIWORD(mouse.mouseData)),
                        MAKELPARAM(mouse.pt.x, mouse.pt.y));
}

LRESULT CALLBACK MouseProc(int code, WPARAM message, LPARAM record)
{
    if (code == HC_ACTION && message == WM_MOUSEWHEEL && RouteWheel(*reinterpret_cast<MOUSEHOOKSTRUCTEX*>(record)))
        return TRUE; // taken from the queue unseen
    return CallNextHookEx(nullptr, code, message, record);
}

bool Shown(const std::pair<HWND, Use>& window)
{
    return window.second == Use::DialogKeys && (GetWindowLongW(window.first, GWL_STYLE) & WS_VISIBLE);
}

// Installs or removes a hook of this thread as its windows need it; false when one could not be installed.
bool Keep(Owner<HHOOK, UnhookWindowsHookEx>& hook, bool needed, int kind, HOOKPROC procedure)
{
    if (needed && !hook)
        hook.reset(SetWindowsHookExW(kind, procedure, nullptr, GetCurrentThreadId()));
    else if (!needed && hook)
        hook.reset();
    return hook || !needed;
}

bool Update(ThreadHooks& own)
{
    const auto wheel = [](const auto& window) { return window.second == Use::Wheel; };
    const bool keys = Keep(own.keys, std::ranges::any_of(own.windows, Shown), WH_GETMESSAGE, GetMsgProc);
    return Keep(own.wheel, std::ranges::any_of(own.windows, wheel), WH_MOUSE, MouseProc) && keys;
}

} // namespace

HRESULT CPaneMessageHook::AddWindow(HWND window, Use use)
{
    const DWORD thread = GetCurrentThreadId();
    const Lock lock{hooksLock};
    ThreadHooks& own = hooks[thread];
    const bool added = own.windows.emplace(window, use).second;
    if (Update(own))
        return S_OK;
    if (added)
        own.windows.erase({window, use});
    Update(own);
    if (own.windows.empty())
        hooks.erase(thread);
    return E_UNEXPECTED;
}

HRESULT CPaneMessageHook::RemoveWindow(HWND window, Use use)
{
    const Lock lock{hooksLock};
    const auto own = hooks.find(GetCurrentThreadId());
    if (own == hooks.end() || own->second.windows.erase({window, use}) == 0)
        return E_INVALIDARG;
    Update(own->second);
    if (own->second.windows.empty())
        hooks.erase(own);
    return S_OK;
}

void CPaneMessageHook::NoteMove(HWND window, const WINDOWPOS& change)
{
    if (!(change.flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)))
        return;
    const Lock lock{hooksLock};
    const auto own = hooks.find(GetCurrentThreadId());
    if (own != hooks.end() && own->second.windows.contains({window, Use::DialogKeys}))
        Update(own->second);
}

} // namespace korvane
