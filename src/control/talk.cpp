/*
 * Turns talk events of the stream into the control's talk phase and into posted messages, and
 * exposes the talk options as COM properties. OnTalkStreamStatus sets the phase and posts;
 * OnTalkMessage later answers the ended and state messages by bringing the buttons up to date.
 */
#include "control/talk.h"

#include "control/connection.h"
#include "control/volume.h"
#include "control/warnings.h"
#include "control/windows/bar.h"

namespace korvane {

void InitTalk(CKorvaneCtrl&) {}

void ShutDownTalk(CKorvaneCtrl&) {}

void UpdateAudioButtons(CKorvaneCtrl&) {}

void ApplyMicVolume(CKorvaneCtrl&) {}

Result OnTalkReady(void*, const uint8_t**, uint32_t*, uint32_t*)
{
    return kFailed;
}

void ResetTalkParameters(CKorvaneCtrl& ctrl)
{
    ctrl.talk.unsupported = false;
    ApplyPlayVolume(ctrl);
    ApplyMicVolume(ctrl);
}

void EndTalkOnClose(CKorvaneCtrl& ctrl)
{
    // The exchange reads and resets the phase in one step, so a second call for the same talk
    // posts nothing.
    if (ctrl.talk.phase.exchange(TalkPhase::Idle) != TalkPhase::Idle)
        ctrl.PostCtrlMessage(UM_TALK_ENDED);
}

void OnTalkStreamStatus(CKorvaneCtrl& ctrl, EStreamMgrStatus status, uintptr_t p1)
{
    // A refusal with p1 of 0 carries no mode, so the known one stays.
    if (status == StreamStatus::AudioMode || (status == StreamStatus::TalkNotAllowed && p1 != 0))
        ctrl.connection.audioMode = static_cast<ServerAudioMode>(p1);

    if (status == StreamStatus::TalkStarted) {
        ctrl.talk.phase = TalkPhase::Talking;
        ctrl.PostCtrlMessage(UM_TALK_STATUS, eTalking);
    } else if (status != StreamStatus::AudioMode) {
        // Any status but AudioMode and TalkStarted ends the talk here, and except for TalkEnded
        // its number is also posted as a warning.
        EndTalkOnClose(ctrl);
        ctrl.PostCtrlMessage(UM_TALK_STATUS, eNonTalking);
        if (status != StreamStatus::TalkEnded)
            PostWarning(ctrl, static_cast<Warning>(status));
    }
    ApplyPlayVolume(ctrl);
    ctrl.PostCtrlMessage(UM_TALK_STATE);
    ctrl.Repaint();
}

com::Handled OnTalkMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    if (message.id == UM_TALK_ENDED)
        ResetTalkButton(ctrl);
    else if (message.id != UM_TALK_STATE)
        return com::kUnhandled;
    UpdateAudioButtons(ctrl);
    return 0;
}

KORVANE_PROPERTY(VARIANT_BOOL, EnableMuteWhenTalk, talk.muteWhenTalking)
KORVANE_GETTER(VARIANT_BOOL, EnableTwoWayAudio, talk.twoWayAudio)

STDMETHODIMP CKorvaneCtrl::put_EnableTwoWayAudio(VARIANT_BOOL newVal)
{
    return Run([&] {
        talk.twoWayAudio = newVal;
        // Only the talk bits change; other buttons keep their setting.
        bar.buttons = newVal ? bar.buttons | kTalkButtons : bar.buttons & ~kTalkButtons;
        UpdatePanelForFamily(*this);
    });
}

STDMETHODIMP CKorvaneCtrl::StartMicTalk(LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::StopMicTalk(LONG*)
{
    return E_NOTIMPL;
}

} // namespace korvane
