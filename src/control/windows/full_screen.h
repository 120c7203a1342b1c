// Full-screen mode. Window thread only.
#pragma once

#include "control/korvane_ctrl.h"

namespace korvane {

struct FullScreenState {
    std::atomic<bool> stretch{true};
    std::atomic<bool> active{false};
    SIZE margins{}; // of the black bars beside and above the picture
};

// Null until full screen has been entered.
HWND GetFullScreenWindow(const CKorvaneCtrl& ctrl);
// When the control's window is destroyed, while the channel still exists.
void DestroyFullScreen(CKorvaneCtrl& ctrl);

MessageHandler OnFullScreenMessage;

} // namespace korvane
