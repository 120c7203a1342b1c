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

// What the snapshots need of the control: the engine's channel that gives the pictures and the JPEG quality it
// encodes with, the frame path that tells whether pictures are decoded and keeps the last JPEG, the host's video data
// notification that a snapshot pauses, and the windows that the mail dialog takes. The members of IKorvaneCtrl build
// one around the control; it is one reference, passed by value, and each member reads its field as it stands.
class SnapshotReach {
public:
    explicit SnapshotReach(CKorvaneCtrl& ctrl) : ctrl_(ctrl) {}

    HAvSyncChannel Channel() const;
    // The channel's JPEG quality, and the control's JpegQuality that the channel keeps otherwise.
    void SetChannelJpegQuality(uint32_t quality) const;
    uint32_t JpegQuality() const;
    struct FrameState& Frames() const;
    // NotifyVideoData, read and set as the host does.
    bool NotifiesVideoData() const;
    void SetNotifyVideoData(bool on) const;
    HWND ControlWindow() const;
    HWND VideoWindow() const;

private:
    CKorvaneCtrl& ctrl_;
};

// At the control's construction and destruction.
void InitSnapshots(SnapshotState& state);
void ShutDownSnapshots(SnapshotState& state);

} // namespace korvane
