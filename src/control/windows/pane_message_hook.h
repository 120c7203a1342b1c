// A host's message loop knows nothing of our windows. These hooks, one of each kind for each thread that has such
// windows, give panes the keyboard navigation of a dialog, and give the wheel to the window under the cursor in place
// of the focused one. A window is added and removed by its own thread.
//
// A hook that sees every message the thread takes costs a few round trips to the window system for each of them, so the
// keys are watched only while a pane that wants them is shown, and the wheel through a hook that sees only the mouse.
#pragma once

#include <windows.h>

namespace korvane {

class CPaneMessageHook {
public:
    enum class Use { DialogKeys, Wheel };

    // E_UNEXPECTED when the hook cannot be installed.
    static HRESULT AddWindow(HWND window, Use use);
    // E_INVALIDARG for a window that was not added. The hooks go with the thread's last window.
    static HRESULT RemoveWindow(HWND window, Use use);
    // A pane passes on its WM_WINDOWPOSCHANGED, since a hidden one needs no keys.
    static void NoteMove(HWND window, const WINDOWPOS& change);
};

} // namespace korvane
