// Takes over the painting of somebody else's window: WM_PAINT and WM_SIZE become calls of a function, on the window's
// thread, and the background is never erased. Any thread may create and destroy the object.
#pragma once

#include "avsync/win32_handles.h"

#include <functional>

namespace korvane {

class PaintSubclass {
public:
    // `requestRepaint` outlives this object, and is never called after its end.
    PaintSubclass(HWND window, const std::function<void()>& requestRepaint);
    ~PaintSubclass();
    PaintSubclass(const PaintSubclass&) = delete;
    PaintSubclass& operator=(const PaintSubclass&) = delete;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    const HWND window_;
    const std::function<void()>& requestRepaint_;
};

} // namespace korvane
