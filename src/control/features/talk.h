// Talk: the microphone goes to the server.
//
//   Idle -> Starting -> Talking   the window thread starts; the stream manager reports the upstream running
//   either -> Stopping            whoever first learns of the end, on any thread
//   Stopping -> Idle              the window thread, once upstream and microphone are closed; fires eNonTalking
#pragma once

#include "control/korvane_ctrl.h"
#include "foundation/os/sync.h"
#include "streaming/manager/stream_manager.h"
#include "talk/mic_talk.h"

namespace korvane {

enum class TalkPhase { Idle, Starting, Talking, Stopping };

struct TalkState {
    std::atomic<bool> twoWayAudio{false};
    std::atomic<bool> muteWhenTalking{false};

    std::atomic<TalkPhase> phase{TalkPhase::Idle};
    std::atomic<bool> unsupported{false}; // not over the present transport
    // We have stopped a talk and the server has not confirmed that yet. Its answer must not end the next talk.
    std::atomic<bool> endExpected{false};

    CritSec lock; // guards the handles; never held while anything is stopped
    // In this order, so that the session goes before its manager.
    MicTalkOwner manager;
    MicTalkSessionOwner session;
};

// At the control's construction and destruction.
void InitTalk(CKorvaneCtrl& ctrl);
void ShutDownTalk(CKorvaneCtrl& ctrl);

// Window thread, with no lock of the control's held.
void UpdateAudioButtons(CKorvaneCtrl& ctrl);
// Talk is Idle afterwards, whatever it was. Waits up to three seconds for the server to take note.
void StopTalk(CKorvaneCtrl& ctrl);

// Any thread, with no lock of the control's held.
void ApplyMicVolume(CKorvaneCtrl& ctrl);
void ResetTalkParameters(CKorvaneCtrl& ctrl);
void EndTalkOnClose(CKorvaneCtrl& ctrl);
// The statuses about the audio mode and about talk.
void OnTalkStreamStatus(CKorvaneCtrl& ctrl, const StreamMgrStatus& status);

// The stream manager's talk callback, with the control as its context.
Result OnTalkReady(void* context, const uint8_t** frame, uint32_t* length, uint32_t* intervalMs);

MessageHandler OnTalkMessage;

} // namespace korvane
