// The mouse over the control's window: clicks, the wheel, the context menu and the About box. Window thread only.
#pragma once

#include "control/korvane_ctrl.h"

namespace korvane {

struct InputState {
    std::atomic<EClickEventHandler> clickHandler{clickHandleSelf};
    std::atomic<bool> wheelHandler{true};
    std::atomic<bool> contextMenu{false};

    int wheelDelta = 0; // not sent yet
};

// Also serves the full-screen hooks, which post WM_LBUTTONDOWN and WM_MOUSEWHEEL to the control's window.
MessageHandler OnInputMessage;

} // namespace korvane
