// Recording the received frames into MP4 files: the states, messages and events around an Mp4Recorder.
// The window thread starts and stops. A receiving thread that meets a failure finishes the file and posts the stop.
#pragma once

#include "control/korvane_ctrl.h"
#include "foundation/packet/media_frame.h"

namespace korvane {

class Mp4Recorder;
struct Mp4Settings;

struct Mp4State {
    Mp4State();
    ~Mp4State();

    std::atomic<bool> buttonShown{false};
    std::atomic<EAVIRecordState> status{eAVINone};
    std::atomic<bool> blink{false};

    CritSec lock;                          // no other lock of the control is taken under it
    std::unique_ptr<Mp4Recorder> recorder; // exists while the status is eAVIRecord
};

// What the recording needs of the control: the registry's recording settings, whether a page hosts it and whether it
// is closing, the media of the connection, the button that shows the state, the host's event, the warning, and the
// control's messages and timers. The members of IKorvaneCtrl, the shell and the frame path build one around the
// control; it is one reference, passed by value, and each member reads its field as it stands.
class Mp4Reach {
public:
    explicit Mp4Reach(CKorvaneCtrl& ctrl) : ctrl_(ctrl) {}

    // Reads the registry's recording settings again.
    Mp4Settings LoadSettings(bool untrusted) const;
    bool IsUntrusted() const;
    bool Closing() const;
    EMediaType CurrentMedia() const;
    // On the control bar's MP4 button.
    void ShowRecordState(EAVIRecordState status) const;
    void FireMp4Status(EAVIRecordState status) const;
    // Warning::Mp4Failed with its detail.
    void PostFailureWarning(LPARAM detail) const;
    bool PostCtrlMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void StartTimer(TimerId timer, UINT milliseconds) const;
    void StopTimer(TimerId timer) const;

private:
    CKorvaneCtrl& ctrl_;
};

// Every frame, on the thread that received it.
void WriteMp4Frame(Mp4State& mp4, Mp4Reach reach, const MediaFrame& frame);
// When the window is destroyed, after the last frame.
void FinishMp4Recording(Mp4State& mp4, Mp4Reach reach);

MessageHandler OnMp4Message;

} // namespace korvane
