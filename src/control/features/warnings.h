// Warning pop-ups: any thread asks for one, and the window thread shows them one at a time.
#pragma once

#include "control/korvane_ctrl.h"

#include <deque>

namespace korvane {

// Those below 5000 are the stream manager's statuses of the same number.
enum class Warning : WPARAM {
    AuthFailed = 1,
    ConnectionClosed = 3,
    ProtocolRolled = 5, // the new StreamProtocol
    ConnectionFailed = 10,
    VideoOnly = 13,    // 1 when the server's audio mode is the reason
    AudioRefused = 14, // likewise
    TalkBusy = 15,
    ConnectionLimit = 21,
    TalkNotAllowed = 22,
    Timeout = 30,
    TalkAuthFailed = 31,
    UnknownHost = 38,
    NoCaptureDevice = 5001,
    AviFailed = 5002,
    Mp4Failed = 5003, // how far the text lies from Text::RecordingFailed
};

struct WarningState {
    std::atomic<bool> displayErrorMsg{true};

    bool showing = false;
    std::deque<std::pair<Warning, LPARAM>> waiting;
};

inline void PostWarning(const CKorvaneCtrl& ctrl, Warning warning, LPARAM parameter = 0)
{
    ctrl.PostCtrlMessage(UM_WARNING, static_cast<WPARAM>(warning), parameter);
}

MessageHandler OnWarningMessage;

} // namespace korvane
