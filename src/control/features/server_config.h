// Reading and writing the server's own configuration. Window thread only; every member waits for its requests.
#pragma once

#include "control/korvane_ctrl.h"
#include "serverconfig/server_config.h"

namespace korvane {

struct ServerConfigState {
    enum class Phase { NothingLoaded, Loading, Loaded, Uploading };

    HServerConfig manager = nullptr;
    HServerConfigSlot slot = nullptr;
    Phase phase = Phase::NothingLoaded;
};

// With the creation and the destruction of the window. The stop also follows a start that failed or never came.
bool StartServerConfig(CKorvaneCtrl& ctrl);
void StopServerConfig(CKorvaneCtrl& ctrl);

} // namespace korvane
