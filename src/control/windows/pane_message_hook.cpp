#include "control/windows/pane_message_hook.h"

#include "foundation/os/os.h"

#include <windowsx.h>

#include <map>
#include <set>

namespace korvane {
namespace {

using Use = CPaneMessageHook::Use;

struct ThreadHook {
    HHOOK hook = nullptr;
    std::set<std::pair<HWND, Use>> windows;
};

CritSec hooksLock; // never held while a message is sent
std::map<DWORD, ThreadHook> hooks;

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

bool RouteWheel(const MSG& message)
{
    const HWND under = WindowFromPoint({GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)});
    return under != message.hwnd && IsAdded(under, Use::Wheel) &&
           PostMessageW(under, message.message, message.wParam, message.lParam);
}

LRESULT CALLBACK GetMsgProc(int code, WPARAM removal, LPARAM record)
{
    if (code >= 0 && (removal & PM_REMOVE)) {
        MSG& message = *reinterpret_cast<MSG*>(record);
        if (message.message == WM_MOUSEWHEEL && RouteWheel(message)) {
            message = {};
            return 0;
        }
        if (MayNavigate(message) && RouteKey(message))
            message = {};
    }
    return CallNextHookEx(nullptr, code, removal, record);
}

} // namespace

HRESULT CPaneMessageHook::AddWindow(HWND window, Use use)
{
    const DWORD thread = GetCurrentThreadId();
    const Lock lock{hooksLock};
    ThreadHook& own = hooks[thread];
    if (!own.hook)
        own.hook = SetWindowsHookExW(WH_GETMESSAGE, GetMsgProc, nullptr, thread);
    if (!own.hook) {
        hooks.erase(thread);
        return E_UNEXPECTED;
    }
    own.windows.emplace(window, use);
    return S_OK;
}

HRESULT CPaneMessageHook::RemoveWindow(HWND window, Use use)
{
    const Lock lock{hooksLock};
    const auto own = hooks.find(GetCurrentThreadId());
    if (own == hooks.end() || own->second.windows.erase({window, use}) == 0)
        return E_INVALIDARG;
    if (!own->second.windows.empty())
        return S_OK;
    const HHOOK hook = own->second.hook;
    hooks.erase(own);
    return UnhookWindowsHookEx(hook) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

} // namespace korvane
