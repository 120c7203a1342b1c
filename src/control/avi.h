// Recording the decoded pictures and sound into AVI files.
#pragma once

#include "avsync/avsync_types.h"
#include "control/korvane_ctrl.h"

namespace korvane {

struct AviState {
    SharedText filePathName;
    std::atomic<bool> manualNaming{false};
    std::atomic<LONG> maxFileSize{0};
    std::atomic<LONG> maxFileSeconds{0};
    std::atomic<LONG> timeoutSeconds{0};
    std::atomic<bool> autoSettings{true};
    std::atomic<LONG> frameRate{20};
    std::atomic<bool> sizeByStream{true};
    std::atomic<LONG> width{352};
    std::atomic<LONG> height{240};

    std::atomic<EAVIRecordState> status{eAVINone};
    std::atomic<bool> startPending{false}; // the host started before there was any media
};

LONG ClampAviFrameRate(LONG rate);
LONG ClampAviSide(LONG pixels);

// Once for each engine, right after it has started.
void BindAviRecorder(HAvSync engine);
// With the channel's creation, and after its deletion. The release finishes an open file, and may come without a
// creation.
void CreateAviRecorder(CKorvaneCtrl& ctrl);
void ReleaseAviRecorder(CKorvaneCtrl& ctrl);

// Window thread.
void OnAviVideoSize(CKorvaneCtrl& ctrl, SIZE picture);
// Everything that reaches the render hook, on the engine's threads.
void WriteAviMedia(CKorvaneCtrl& ctrl, EAvSyncMediaKind kind, const TAvSyncHookRecord& record);

MessageHandler OnAviMessage;

} // namespace korvane
