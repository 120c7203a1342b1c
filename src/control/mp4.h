// Recording the received frames into MP4 files.
#pragma once

#include "control/korvane_ctrl.h"
#include "foundation/packet/data_packet.h"

namespace korvane {

struct Mp4State {
    std::atomic<bool> buttonShown{false};
    std::atomic<EAVIRecordState> status{eAVINone};
};

// Every frame, on the thread that received it.
void WriteMp4Frame(CKorvaneCtrl& ctrl, const TDataPacketInfoEx& frame);
// When the window is destroyed, after the last frame.
void FinishMp4Recording(CKorvaneCtrl& ctrl);

MessageHandler OnMp4Message;

} // namespace korvane
