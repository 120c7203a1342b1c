// Still pictures: into a file, to the host, by mail and through a local URL. Window thread only, but for the threads
// that serve the URLs, each of which owns its picture.
#pragma once

#include "avsync/avsync_types.h"
#include "control/korvane_ctrl.h"
#include "foundation/os/owner.h"
#include "foundation/os/thread.h"

#include <array>
#include <optional>

namespace korvane {

struct SnapshotState {
    std::atomic<bool> decodeSnapshot{false};
    std::optional<TAvSyncSnapshotRegion> crop; // for the next snapshot
    ModuleHandle mapi;                         // where a mail program offers Simple MAPI

    std::atomic<bool> stopServers{false};
    std::array<Thread, 10> servers;
};

// At the control's construction and destruction.
void InitSnapshots(CKorvaneCtrl& ctrl);
void ShutDownSnapshots(CKorvaneCtrl& ctrl);

} // namespace korvane
