// Continuous and event recording into the media store.
#pragma once

#include "control/korvane_ctrl.h"
#include "foundation/packet/data_packet.h"

namespace korvane {

struct MediaStoreState {
    SharedText databasePath;
    SharedText location;
    std::atomic<LONG> indexSize{500};
    std::atomic<LONG> maxFileSize{1500000};
    std::atomic<LONG> maxLocationKb{1048576};
    std::atomic<bool> circular{true};
    std::atomic<LONG> preEventSeconds{5};
    std::atomic<LONG> postEventSeconds{5};
    std::atomic<LONG> eventTypes{eDBEventMotion1 | eDBEventMotion2 | eDBEventMotion3 | eDBEventInput1Rises |
                                 eDBEventInput1Falls};

    static inline std::atomic<bool> hierarchy{true};
    static inline std::atomic<LONG> preBufferBytes{2097152};
};

LONG ClampLocationSize(LONG kilobytes);

// At the control's construction and destruction.
void InitMediaStore(CKorvaneCtrl& ctrl);
void ShutDownMediaStore(CKorvaneCtrl& ctrl);

// Every frame, on the thread that received it.
void WriteMediaStoreFrame(CKorvaneCtrl& ctrl, const TDataPacketInfoEx& frame);
// When the connection has closed. Any thread.
void OnMediaStoreStreamEnd(CKorvaneCtrl& ctrl);
// Before the host's change of ServerModelType takes effect. Window thread.
void OnMediaStoreModelChange(CKorvaneCtrl& ctrl, EServerModelType from, EServerModelType to);
// Whether a record is being written. The caption asks for every picture, so this must not wait for the disk.
bool IsMediaDBRecording(const CKorvaneCtrl& ctrl);

MessageHandler OnMediaStoreMessage;

} // namespace korvane
