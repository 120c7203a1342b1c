#include "com/window.h"

#include "com/module.h"

#include <commctrl.h>

#include <mutex>
#include <vector>

namespace korvane::com {
namespace {

// Where a window of our own classes keeps its object: in the class's extra bytes, which nobody else uses.
constexpr int kObjectSlot = 0;

// Windows does not unregister a DLL's classes for it.
class ClassList {
public:
    ~ClassList()
    {
        for (const ATOM atom : atoms_)
            UnregisterClassW(reinterpret_cast<const wchar_t*>(uintptr_t{atom}), ModuleInstance());
    }

    void Register(const WindowClass& windowClass, WNDPROC procedure)
    {
        WNDCLASSW record{};
        record.style = windowClass.style;
        record.lpfnWndProc = procedure;
        record.cbWndExtra = sizeof(void*); // room for the Window behind the handle
        record.hInstance = ModuleInstance();
        record.hCursor = LoadCursor(nullptr, IDC_ARROW);
        record.hbrBackground = reinterpret_cast<HBRUSH>(windowClass.backgroundColor + 1);
        record.lpszClassName = windowClass.name;
        const std::lock_guard guard{lock_};
        if (const ATOM atom = RegisterClassW(&record))
            atoms_.push_back(atom);
    }

private:
    std::mutex lock_;
    std::vector<ATOM> atoms_;
};

ClassList registeredClasses;

HWND CreateAnyWindow(const wchar_t* className, const WindowParams& params, void* object)
{
    const RECT& bounds = params.bounds;
    return CreateWindowExW(params.exStyle, className, params.text, params.style, bounds.left, bounds.top,
                           bounds.right - bounds.left, bounds.bottom - bounds.top, params.parent,
                           reinterpret_cast<HMENU>(params.id), ModuleInstance(), object);
}

template <typename Handler>
Handled Ask(Handler&& handler) noexcept
{
    try {
        return handler();
    } catch (...) {
        return kUnhandled;
    }
}

// For these messages a dialog procedure returns the result itself; for all others it stores it in the window.
bool DialogReturnsResult(UINT id)
{
    return id == WM_INITDIALOG || id == WM_COMPAREITEM || id == WM_VKEYTOITEM || id == WM_CHARTOITEM ||
           id == WM_QUERYDRAGICON || (id >= WM_CTLCOLORMSGBOX && id <= WM_CTLCOLORSTATIC);
}

} // namespace

HWND CreateStockWindow(const wchar_t* className, const WindowParams& params)
{
    return CreateAnyWindow(className, params, nullptr);
}

SIZE ClientSize(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    return {client.right, client.bottom};
}

void Invalidate(HWND window, bool erase)
{
    if (window)
        InvalidateRect(window, nullptr, erase);
}

Window::~Window()
{
    Unsubclass();
    if (const HWND window = handle_) {
        SetWindowLongPtrW(window, kObjectSlot, 0);
        DestroyWindow(window);
    }
}

bool Window::Create(const WindowClass& windowClass, const WindowParams& params)
{
    if (handle_)
        return false;
    registeredClasses.Register(windowClass, OwnProcedure);
    subclassed_ = false;
    return CreateAnyWindow(windowClass.name, params, this) != nullptr;
}

void Window::Destroy()
{
    if (const HWND window = handle_)
        DestroyWindow(window);
}

bool Window::Subclass(HWND window)
{
    if (handle_ || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId() ||
        !SetWindowSubclass(window, SubclassProcedure, reinterpret_cast<UINT_PTR>(this), 0))
        return false;
    subclassed_ = true;
    handle_ = window;
    return true;
}

void Window::Unsubclass()
{
    if (std::exchange(subclassed_, false))
        RemoveWindowSubclass(handle_.exchange(nullptr), SubclassProcedure, reinterpret_cast<UINT_PTR>(this));
}

LRESULT Window::Default(const Message& message)
{
    return (subclassed_ ? DefSubclassProc : DefWindowProcW)(handle_, message.id, message.wParam, message.lParam);
}

LRESULT CALLBACK Window::OwnProcedure(HWND window, UINT id, WPARAM wParam, LPARAM lParam)
{
    if (id == WM_NCCREATE) {
        auto* created = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        created->handle_ = window;
        SetWindowLongPtrW(window, kObjectSlot, reinterpret_cast<LONG_PTR>(created));
    }
    if (auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(window, kObjectSlot))) {
        if (id == WM_NCDESTROY) {
            SetWindowLongPtrW(window, kObjectSlot, 0);
            self->handle_ = nullptr;
        }
        if (const Handled result = Ask([&] { return self->OnMessage({id, wParam, lParam}); }))
            return *result;
    }
    return DefWindowProcW(window, id, wParam, lParam);
}

LRESULT CALLBACK Window::SubclassProcedure(HWND window, UINT id, WPARAM wParam, LPARAM lParam, UINT_PTR object,
                                           DWORD_PTR)
{
    auto* self = reinterpret_cast<Window*>(object);
    if (id == WM_NCDESTROY)
        self->Unsubclass();
    if (const Handled result = Ask([&] { return self->OnMessage({id, wParam, lParam}); }))
        return *result;
    return DefSubclassProc(window, id, wParam, lParam);
}

INT_PTR Dialog::RunModal(int resource, HWND parent)
{
    const INT_PTR result = DialogBoxParamW(ModuleInstance(), MAKEINTRESOURCEW(resource), parent, Procedure,
                                           reinterpret_cast<LPARAM>(this));
    handle_ = nullptr;
    return result;
}

void Dialog::CenterOverParent()
{
    const HWND parent = GetParent(handle_);
    RECT over{};
    RECT own{};
    GetWindowRect(parent ? parent : GetDesktopWindow(), &over);
    GetWindowRect(handle_, &own);
    SetWindowPos(handle_, nullptr, (over.left + over.right - (own.right - own.left)) / 2,
                 (over.top + over.bottom - (own.bottom - own.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK Dialog::Procedure(HWND window, UINT id, WPARAM wParam, LPARAM lParam)
{
    if (id == WM_INITDIALOG) {
        reinterpret_cast<Dialog*>(lParam)->handle_ = window;
        SetWindowLongPtrW(window, DWLP_USER, lParam);
    }
    auto* self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
    const Handled result = self ? Ask([&] { return self->OnMessage({id, wParam, lParam}); }) : kUnhandled;
    if (!result)
        return id == WM_INITDIALOG;
    if (DialogReturnsResult(id))
        return *result;
    SetWindowLongPtrW(window, DWLP_MSGRESULT, *result);
    return TRUE;
}

} // namespace korvane::com
