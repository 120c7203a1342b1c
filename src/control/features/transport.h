// The WinINet channels that the control lends to the stream manager.
#pragma once

#include "control/korvane_ctrl.h"

namespace korvane {

// Whether credentials that worked, perhaps typed into WinINet's dialog, become UserName and Password.
enum class WorkingCredentials { Forget, Store };

// Gives the stream manager's connection its HTTP-open callback. Window thread.
void InstallHttpTransport(CKorvaneCtrl& ctrl, WorkingCredentials credentials);

} // namespace korvane
