// Continuous and event recording into the media store. control/store does the work; this is its COM face.
#pragma once

#include "control/korvane_ctrl.h"
#include "control/store/store_service.h"

#include <optional>

namespace korvane {

struct MediaStoreState : StoreSettings {
    // From the control's construction until its workers have ended.
    std::optional<StoreService> service;

    static inline std::atomic<bool> hierarchy{true};
    static inline std::atomic<LONG> preBufferBytes{2097152};
};

LONG ClampLocationSize(LONG kilobytes);

// At the control's construction and destruction.
void InitMediaStore(CKorvaneCtrl& ctrl);
void ShutDownMediaStore(CKorvaneCtrl& ctrl);

// Every frame, on the thread that received it.
void WriteMediaStoreFrame(CKorvaneCtrl& ctrl, const MediaFrame& frame);
// When the connection has closed. Any thread.
void OnMediaStoreStreamEnd(CKorvaneCtrl& ctrl);
// Before the host's change of ServerModelType takes effect. Window thread.
void OnMediaStoreModelChange(CKorvaneCtrl& ctrl, EServerModelType from, EServerModelType to);
// Whether a record is being written. The caption asks for every picture, so this must not wait for the disk.
bool IsMediaDBRecording(const CKorvaneCtrl& ctrl);

MessageHandler OnMediaStoreMessage;

} // namespace korvane
