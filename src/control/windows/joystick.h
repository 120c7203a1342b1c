// The joystick as the rest of the control sees it. Window thread only, unless a function says otherwise.
#pragma once

#include "avsync/avsync_types.h"
#include "control/korvane_ctrl.h"

namespace korvane {

struct JoystickState {
    std::atomic<bool> enabled{false};
    std::atomic<LONG> intervalMs{300};
    std::atomic<LONG> speedLevels{5};

    // The speeds of the last poll, for the indicator.
    std::atomic<int> pan{0};
    std::atomic<int> tilt{0};
    std::atomic<int> zoom{0};
    std::shared_ptr<class JoystickSession> session; // while the control has its window
    bool polling = false;                           // the timer runs
};

// With the window's creation, when the button map is loaded, and its destruction. The stop may come without a start.
void StartJoystick(CKorvaneCtrl& ctrl);
void StopJoystick(CKorvaneCtrl& ctrl);
// Runs the timer only while a joystick could move the camera: EnableJoystick is set and, once the controllers have been
// looked for, one was found. After anything that changes either.
void KeepPollingJoystick(CKorvaneCtrl& ctrl);
// The modal dialog of the context menu.
void ShowJoystickSettings(CKorvaneCtrl& ctrl);
// After every new connection.
void LoadPresetNames(CKorvaneCtrl& ctrl);
// On the render thread, while EnableJoystick is set.
void DrawJoystickIndicator(CKorvaneCtrl& ctrl, const TAvSyncDrawInfo& info);

MessageHandler OnJoystickMessage;

} // namespace korvane
