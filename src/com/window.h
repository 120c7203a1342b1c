// Windows and dialogs as objects. Each belongs to the thread that created it; only Handle() may be read from another.
// A handler may destroy its window, and even its object: nothing here touches the object after the handler returns.
// An exception that leaves a handler is dropped, and the message gets its default handling.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>

namespace korvane::com {

struct Message {
    UINT id = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// A handler's answer, or kUnhandled to ask for the default handling.
using Handled = std::optional<LRESULT>;
inline constexpr std::nullopt_t kUnhandled = std::nullopt;

// Registered on first use and unregistered when the module unloads.
struct WindowClass {
    const wchar_t* name;
    UINT style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    int backgroundColor = COLOR_WINDOW;
};

struct WindowParams {
    HWND parent = nullptr;
    RECT bounds{};
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    DWORD exStyle = 0;
    const wchar_t* text = L"";
    int id = 0; // of a child
};

// A window of a class that is not ours, such as "BUTTON". A child goes with its parent.
HWND CreateStockWindow(const wchar_t* className, const WindowParams& params);

// Zero for a window that does not exist.
SIZE ClientSize(HWND window);

// Unlike InvalidateRect, does nothing for a null window.
void Invalidate(HWND window, bool erase = true);

// A window of our own class (Create), or another's window whose messages we see first (Subclass).
class Window {
public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    // Destroys a created window and lets go of a subclassed one. OnMessage no longer sees what that causes.
    virtual ~Window();

    bool Create(const WindowClass& windowClass, const WindowParams& params);
    void Destroy();

    // Fails for a window of another thread. The window's user data is left alone.
    bool Subclass(HWND window);
    void Unsubclass();

    // Null before the first message and from WM_NCDESTROY on.
    HWND Handle() const { return handle_; }

protected:
    virtual Handled OnMessage(const Message& message) = 0;

    // Runs the default handling now, for a handler that has more to do afterwards.
    LRESULT Default(const Message& message);

private:
    static LRESULT CALLBACK OwnProcedure(HWND window, UINT id, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK SubclassProcedure(HWND window, UINT id, WPARAM wParam, LPARAM lParam, UINT_PTR self,
                                              DWORD_PTR);

    std::atomic<HWND> handle_{nullptr};
    bool subclassed_ = false;
};

// A modal dialog from a resource of this module.
class Dialog {
public:
    virtual ~Dialog() = default;

    // The value given to End(), or -1 when the dialog could not be made.
    INT_PTR RunModal(int resource, HWND parent);
    HWND Handle() const { return handle_; }

protected:
    // Sees WM_INITDIALOG and everything after. The answer is the message's result, as for a window.
    virtual Handled OnMessage(const Message& message) = 0;

    void End(INT_PTR result) { EndDialog(handle_, result); }
    HWND Item(int id) const { return GetDlgItem(handle_, id); }
    // Over the desktop when there is no parent.
    void CenterOverParent();

private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT id, WPARAM wParam, LPARAM lParam);

    HWND handle_ = nullptr;
};

} // namespace korvane::com
