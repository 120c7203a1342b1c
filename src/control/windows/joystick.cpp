#include "control/windows/joystick.h"

namespace korvane {

void StartJoystick(CKorvaneCtrl&) {}

void StopJoystick(CKorvaneCtrl&) {}

void ShowJoystickSettings(CKorvaneCtrl&) {}

void LoadPresetNames(CKorvaneCtrl&) {}

void DrawJoystickIndicator(CKorvaneCtrl&, const TAvSyncDrawInfo&) {}

com::Handled OnJoystickMessage(CKorvaneCtrl&, const com::Message&)
{
    return com::kUnhandled;
}

KORVANE_PROPERTY(VARIANT_BOOL, EnableJoystick, joystick.enabled)
KORVANE_PROPERTY(LONG, UpdateJoystickInterval, joystick.intervalMs)
KORVANE_PROPERTY(LONG, JoystickSpeedLvs, joystick.speedLevels)

} // namespace korvane
