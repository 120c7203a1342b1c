// Recording the received frames into MP4 files: the states, messages and events around an Mp4Recorder.
// The window thread starts and stops. A receiving thread that meets a failure finishes the file and posts the stop.
#pragma once

#include "control/korvane_ctrl.h"
#include "foundation/packet/media_frame.h"

namespace korvane {

class Mp4Recorder;

struct Mp4State {
    Mp4State();
    ~Mp4State();

    std::atomic<bool> buttonShown{false};
    std::atomic<EAVIRecordState> status{eAVINone};
    std::atomic<bool> blink{false};

    CritSec lock;                          // no other lock of the control is taken under it
    std::unique_ptr<Mp4Recorder> recorder; // exists while the status is eAVIRecord
};

// Every frame, on the thread that received it.
void WriteMp4Frame(CKorvaneCtrl& ctrl, const MediaFrame& frame);
// When the window is destroyed, after the last frame.
void FinishMp4Recording(CKorvaneCtrl& ctrl);

MessageHandler OnMp4Message;

} // namespace korvane
