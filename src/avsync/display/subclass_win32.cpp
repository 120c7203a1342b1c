#include "avsync/display/subclass_win32.h"

namespace korvane {
namespace {

// Properties, because the window's user data belongs to whoever made the window.
constexpr wchar_t kOwnerProperty[] = L"Korvane.AvSync.Owner";
constexpr wchar_t kPreviousProperty[] = L"Korvane.AvSync.Procedure";

// Guards the owner property, so that an owner cannot end on one thread while it is called on another.
SRWLOCK ownerLock = SRWLOCK_INIT;

struct OwnerGuard {
    OwnerGuard() { AcquireSRWLockExclusive(&ownerLock); }
    ~OwnerGuard() { ReleaseSRWLockExclusive(&ownerLock); }
};

} // namespace

PaintSubclass::PaintSubclass(HWND window, const std::function<void()>& requestRepaint)
    : window_{window}, requestRepaint_{requestRepaint}
{
    const OwnerGuard guard;
    SetPropW(window, kOwnerProperty, this);
    if (GetPropW(window, kPreviousProperty))
        return;
    SetPropW(window, kPreviousProperty, reinterpret_cast<HANDLE>(GetWindowLongPtrW(window, GWLP_WNDPROC)));
    if (!SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Procedure)))
        RemovePropW(window, kPreviousProperty);
}

PaintSubclass::~PaintSubclass()
{
    const OwnerGuard guard;
    if (GetPropW(window_, kOwnerProperty) != this)
        return;
    RemovePropW(window_, kOwnerProperty);
    if (!GetPropW(window_, kPreviousProperty))
        return;
    // Under somebody else's subclass the procedure has to stay, and with it this module. Without an owner it passes
    // everything on.
    if (GetWindowLongPtrW(window_, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(Procedure)) {
        HMODULE module;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN, kOwnerProperty,
                           &module);
        return;
    }
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetPropW(window_, kPreviousProperty)));
    RemovePropW(window_, kPreviousProperty);
}

LRESULT CALLBACK PaintSubclass::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT || message == WM_ERASEBKGND || message == WM_SIZE) {
        // A real paint cycle, and before the request: it is what tells the system that the window is valid again.
        if (PAINTSTRUCT paint; message == WM_PAINT && GetPropW(window, kOwnerProperty) && BeginPaint(window, &paint))
            EndPaint(window, &paint);
        const OwnerGuard guard;
        if (const auto* owner = static_cast<PaintSubclass*>(GetPropW(window, kOwnerProperty))) {
            if (message != WM_ERASEBKGND)
                owner->requestRepaint_();
            if (message != WM_SIZE)
                return 0;
        }
    }
    const auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, kPreviousProperty));
    if (message == WM_NCDESTROY) {
        RemovePropW(window, kOwnerProperty);
        RemovePropW(window, kPreviousProperty);
    }
    return CallWindowProcW(previous ? previous : DefWindowProcW, window, message, wParam, lParam);
}

} // namespace korvane
