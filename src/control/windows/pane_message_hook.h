// A host's message loop knows nothing of our windows. This hook, one for each thread that has such windows, gives panes
// the keyboard navigation of a dialog, and gives the wheel to the window under the cursor in place of the focused one.
// A window is added and removed by its own thread.
#pragma once

#include <windows.h>

namespace korvane {

class CPaneMessageHook {
public:
    enum class Use { DialogKeys, Wheel };

    // E_UNEXPECTED when the hook cannot be installed.
    static HRESULT AddWindow(HWND window, Use use);
    // E_INVALIDARG for a window that was not added. The hook goes with the thread's last window.
    static HRESULT RemoveWindow(HWND window, Use use);
};

} // namespace korvane
