// Talk: the microphone goes to the server.
#pragma once

#include "control/korvane_ctrl.h"
#include "streaming/manager/stream_manager.h"

namespace korvane {

enum class TalkPhase { Idle, Starting, Talking, Stopping };

struct TalkState {
    std::atomic<bool> twoWayAudio{false};
    std::atomic<bool> muteWhenTalking{false};

    std::atomic<TalkPhase> phase{TalkPhase::Idle};
    std::atomic<bool> unsupported{false}; // not over the present transport
};

// At the control's construction and destruction.
void InitTalk(CKorvaneCtrl& ctrl);
void ShutDownTalk(CKorvaneCtrl& ctrl);

// Window thread.
void UpdateAudioButtons(CKorvaneCtrl& ctrl);

// Any thread, with no lock of the control's held.
void ApplyMicVolume(CKorvaneCtrl& ctrl);
void ResetTalkParameters(CKorvaneCtrl& ctrl);
void EndTalkOnClose(CKorvaneCtrl& ctrl);
// The statuses about the audio mode and about talk.
void OnTalkStreamStatus(CKorvaneCtrl& ctrl, EStreamMgrStatus status, uintptr_t p1);

// The stream manager's talk callback, with the control as its context.
Result OnTalkReady(void* context, const uint8_t** frame, uint32_t* length, uint32_t* intervalMs);

MessageHandler OnTalkMessage;

} // namespace korvane
