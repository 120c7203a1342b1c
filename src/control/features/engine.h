// The control's stream manager and its channel in the one media engine of the process. The handles are set while the
// window is created and closed, in the order that StopEngine keeps, while it is destroyed, when no worker that uses
// them runs; they are null otherwise.
#pragma once

#include "avsync/avsync.h"
#include "control/korvane_ctrl.h"
#include "streaming/manager/stream_manager.h"

namespace korvane {

// One control's share of the engine, which lives from the first window in the process to the end of the last control.
class CSharedAvSync {
public:
    CSharedAvSync();
    CSharedAvSync(const CSharedAvSync&) = delete;
    ~CSharedAvSync();

    // Starts the engine unless it runs; null on failure. The flags of the first caller count.
    static HAvSync Start(HWND host, uint32_t flags);
    // Null until it has been started.
    static HAvSync GetEngine();
    // Looks for the device the first time it is asked, which loads the sound driver: ask when the answer matters.
    static bool IsNoAudioDevice();
    static void SetFlag(EAvSyncFlag flag, bool on);
};

// Deletes a channel of the shared engine, for an owner: nobody is left to hear of a failure.
void DeleteSharedChannel(HAvSyncChannel channel);
using SharedChannelOwner = Owner<HAvSyncChannel, DeleteSharedChannel>;

// The members go in reverse order, should StopEngine not have closed them: the channel and the connection before the
// manager, and all of them before this control's share of the engine.
struct EngineState {
    CSharedAvSync shared;
    StreamMgrOwner manager;
    StreamMgrConnOwner connection;
    SharedChannelOwner channel;
};

// On failure nothing is left running, and the control cannot stream.
bool StartEngine(CKorvaneCtrl& ctrl);
void StopEngine(CKorvaneCtrl& ctrl);

// These do nothing without a channel.
void SetChannelOption(const CKorvaneCtrl& ctrl, const AvSyncChannelOption& option);
void SetChannelConfig(const CKorvaneCtrl& ctrl, const TAvSyncChannelConfig& config);
// Stops presentation. `blank` takes the picture away unless DisplayLastImage keeps it; a stop by the user always does.
void ResetChannelAfterFailure(CKorvaneCtrl& ctrl, bool blank);
void ClearChannel(CKorvaneCtrl& ctrl);

// The engine's format for one of the host's; YUY2 for an unknown one.
AvSyncImageFormat EngineImageFormat(EPictureFormat format);

} // namespace korvane
