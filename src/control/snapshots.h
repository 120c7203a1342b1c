// Still pictures: into a file, to the host, by mail and through a local URL.
#pragma once

#include "control/korvane_ctrl.h"

namespace korvane {

struct SnapshotState {
    std::atomic<bool> decodeSnapshot{false};
};

// At the control's construction and destruction.
void InitSnapshots(CKorvaneCtrl& ctrl);
void ShutDownSnapshots(CKorvaneCtrl& ctrl);

} // namespace korvane
