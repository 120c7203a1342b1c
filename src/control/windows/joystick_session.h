// The joystick of one control window: polls the reader, steers the camera and runs the buttons' actions. Whoever calls
// it holds a share of it, because the host may destroy the window inside any event or dialog. Window thread only.
#pragma once

#include "control/korvane_ctrl.h"
#include "control/windows/joystick/actions.h"
#include "control/windows/joystick_reader.h"

#include <functional>

namespace korvane {

class JoystickSession {
public:
    JoystickSession(CKorvaneCtrl& control, UINT pollPeriodMs) : ctrl(control), periodMs(pollPeriodMs) {}

    // Stops the camera, then finds the controllers anew; see CJoystick::Initialize.
    void RestartReader(HWND window = nullptr);
    void Poll();
    void StopCamera() { Steer({}); }
    // Until the controllers are looked for, and while one was found.
    bool MayHaveController() const { return !readerStarted_ || reader.DeviceCount() > 0; }

    // The names stay as they were when the camera does not answer.
    void LoadPresetNames();
    std::wstring GetActionName(int action) const;

    CKorvaneCtrl& ctrl;
    const UINT periodMs; // as it was when the window was created
    CJoystick reader;
    PresetActions presets;
    bool presetsOutdated = true;
    // While it is set, it gets the first button of each poll, and no action runs.
    std::function<void(int button)> assigner;

private:
    void Steer(Speeds speeds);
    void RunAction(int action);
    void RunFixedAction(FixedAction action);
    void OpenSnapshot();

    bool readerStarted_ = false;
    Steering move_{Steering::Motion::Move};
    Steering zoom_{Steering::Motion::Zoom};
};

// The Joystick Settings dialog, and the two that it leads to. Modal.
void RunJoystickDialogs(JoystickSession& session);

} // namespace korvane
