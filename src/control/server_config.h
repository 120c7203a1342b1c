// Reading and writing the server's own configuration. Window thread only.
#pragma once

#include "control/korvane_ctrl.h"

namespace korvane {

struct ServerConfigState {};

// With the creation and the destruction of the window. The stop also follows a start that failed or never came.
bool StartServerConfig(CKorvaneCtrl& ctrl);
void StopServerConfig(CKorvaneCtrl& ctrl);

} // namespace korvane
