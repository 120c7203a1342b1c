// Camera, preset, input/output and serial commands. Window thread only.
#pragma once

#include "control/korvane_ctrl.h"

namespace korvane {

struct CommandState {};

void SendWheelZoom(CKorvaneCtrl& ctrl, int wheelDelta);

} // namespace korvane
