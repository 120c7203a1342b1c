// Talk: the microphone goes to the server.
//
//   Idle -> Starting -> Talking   the window thread starts; the stream manager reports the upstream running
//   either -> Stopping            whoever first learns of the end, on any thread
//   Stopping -> Idle              the window thread, once upstream and microphone are closed; fires eNonTalking
#pragma once

#include "control/family.h"
#include "control/features/warnings.h"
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

// What talk needs of the control: the connection it talks over and the family that decides the microphone's format,
// the stream manager's connection that carries it, the microphone's settings and the speaker's volume that talk mutes,
// the windows' talk buttons, the control's messages, warnings and repaint. The members of IKorvaneCtrl, the shell, the
// windows and the volume build one around the control; it is one reference, passed by value, and each member reads its
// field as it stands. The callbacks of the microphone and the stream manager are given the control as their context,
// and find the reach and talk's state through it.
class TalkReach {
public:
    explicit TalkReach(CKorvaneCtrl& ctrl) : ctrl_(ctrl) {}

    // The context for the callbacks, and back.
    void* CallbackContext() const;
    static TalkReach FromCallbackContext(void* context);
    // For the callbacks, which have no other way to it.
    TalkState& Talk() const;

    struct ConnectionState& Connection() const;
    bool IsEffectiveFamily(Family family) const;
    bool IsServerFamily(Family family) const;
    HStreamMgrConn StreamConnection() const;
    EControlType ControlType() const;
    LONG MicVolume() const;
    bool MicMute() const;
    // As the volume has it.
    bool IsMutedByTalk() const;
    void ApplyPlayVolume() const;
    WindowsFace& Windows() const;
    bool PostCtrlMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void PostWarning(Warning warning) const;
    void Repaint() const;

private:
    CKorvaneCtrl& ctrl_;
};

// At the control's construction and destruction.
void InitTalk();
void ShutDownTalk(TalkState& talk);

// Window thread, with no lock of the control's held.
void UpdateAudioButtons(const TalkState& talk, TalkReach reach);
// Talk is Idle afterwards, whatever it was. Waits up to three seconds for the server to take note.
void StopTalk(TalkState& talk, TalkReach reach);

// Any thread, with no lock of the control's held.
void ApplyMicVolume(TalkState& talk, TalkReach reach);
void ResetTalkParameters(TalkState& talk, TalkReach reach);
void EndTalkOnClose(TalkState& talk, TalkReach reach);
// The statuses about the audio mode and about talk.
void OnTalkStreamStatus(TalkState& talk, TalkReach reach, const StreamMgrStatus& status);

// The stream manager's talk callback, with the control as its context.
Result OnTalkReady(void* context, const uint8_t** frame, uint32_t* length, uint32_t* intervalMs);

MessageHandler OnTalkMessage;

} // namespace korvane
