#include "control/features/talk.h"

#include "control/connection.h"
#include "control/display.h"
#include "control/family.h"
#include "control/features/engine.h"
#include "control/features/volume.h"
#include "control/features/warnings.h"
#include "control/registry_settings.h"
#include "control/windows_face.h"

#include <utility>

namespace korvane {
namespace {

constexpr MicTalkFormat k456KFormat{CodecId::G729A, 8000, 1, 10, 160};
constexpr MicTalkFormat kDualStreamFormat{CodecId::G711U, 8000, 1, 1, 640};

bool IsLive(TalkPhase phase)
{
    return phase == TalkPhase::Starting || phase == TalkPhase::Talking;
}

// True for the one caller that ends this talk.
bool BeginStopping(TalkState& talk)
{
    for (TalkPhase phase = talk.phase; IsLive(phase);) {
        if (talk.phase.compare_exchange_weak(phase, TalkPhase::Stopping))
            return true;
    }
    return false;
}

// For the stream manager's threads, which cannot wait for themselves to stop.
void AskToEndTalk(CKorvaneCtrl& ctrl)
{
    if (BeginStopping(ctrl.talk))
        ctrl.PostCtrlMessage(UM_TALK_ENDED);
}

Result OnTalkPacket(void* context, const MediaFrame& packet, uint32_t)
{
    // A packet that cannot go is lost; talk goes on with the next.
    IgnoreResult(StreamMgr_SendTalkData(static_cast<CKorvaneCtrl*>(context)->engine.connection.get(), packet));
    return kOk;
}

// On the capture thread. We end this talk, as the user would, and the window thread carries it out.
void OnCaptureLost(void* context)
{
    auto& ctrl = *static_cast<CKorvaneCtrl*>(context);
    if (!BeginStopping(ctrl.talk))
        return;
    ctrl.talk.endExpected = true;
    ctrl.PostCtrlMessage(UM_TALK_ENDED);
    ClipCursor(nullptr); // push-to-talk confines the cursor, and the user needs it for the warning
    PostWarning(ctrl, Warning::NoCaptureDevice);
}

void ReleaseTalkSession(TalkState& talk)
{
    std::unique_lock lock{talk.lock};
    MicTalkSessionOwner session = std::move(talk.session);
    MicTalkOwner manager = std::move(talk.manager);
    lock.unlock();
    // The session before its manager.
    session.reset();
    manager.reset();
}

// The other families have no format, and so get no session.
bool CreateTalkSession(CKorvaneCtrl& ctrl)
{
    TMicTalkSessionParams params{.packetCallback = OnTalkPacket,
                                 .packetContext = &ctrl,
                                 .captureLost = OnCaptureLost,
                                 .captureLostContext = &ctrl};
    if (IsEffectiveFamily(ctrl, Family::K456))
        params.format = k456KFormat;
    else if (IsServerFamily(ctrl, Family::K7DualStream))
        params.format = kDualStreamFormat;

    TalkState& talk = ctrl.talk;
    const Lock lock{talk.lock};
    if (MicTalk_CreateManager(talk.manager.put(), kMicTalkVersion) != kOk)
        return false;
    return MicTalk_CreateSession(talk.manager.get(), talk.session.put(), params) == kOk;
}

void ShowTalkPhase(CKorvaneCtrl& ctrl)
{
    const bool idle = ctrl.talk.phase == TalkPhase::Idle;
    if (idle)
        ctrl.windowsFace.ResetTalkButton();
    ctrl.windowsFace.UpdateTalkTooltip(idle);
    UpdateAudioButtons(ctrl);
    ApplyPlayVolume(ctrl);
    ctrl.Repaint();
}

bool OpenTalk(CKorvaneCtrl& ctrl)
{
    if (ctrl.connection.status != ctrlRunning)
        return false;
    if (!CreateTalkSession(ctrl)) {
        PostWarning(ctrl, Warning::NoCaptureDevice);
        return false;
    }
    ctrl.talk.phase = TalkPhase::Starting;
    return StreamMgr_StartTalk(ctrl.engine.connection.get()) == kOk;
}

// False when talk has failed at once. Otherwise OnTalkStatus tells the rest.
bool StartTalk(CKorvaneCtrl& ctrl)
{
    if (IsLive(ctrl.talk.phase))
        return true;
    StopTalk(ctrl); // the end of the last talk may still be waiting in the message queue

    const bool started = OpenTalk(ctrl);
    if (!started) {
        ReleaseTalkSession(ctrl.talk);
        ctrl.talk.phase = TalkPhase::Idle;
    }
    ShowTalkPhase(ctrl);
    return started;
}

void OnTalkStarted(CKorvaneCtrl& ctrl)
{
    TalkPhase starting = TalkPhase::Starting;
    if (!ctrl.talk.phase.compare_exchange_strong(starting, TalkPhase::Talking))
        return;
    ctrl.talk.endExpected = false;
    ApplyPlayVolume(ctrl);
    ctrl.PostCtrlMessage(UM_TALK_STATUS, eTalking);
}

void OnTalkRefused(CKorvaneCtrl& ctrl, EStreamMgrStatus status)
{
    ctrl.talk.endExpected = false;
    AskToEndTalk(ctrl);
    // Push-to-talk confines the cursor, and the user needs it for the warning.
    ClipCursor(nullptr);
    PostWarning(ctrl, static_cast<Warning>(status));
}

} // namespace

void InitTalk(CKorvaneCtrl&)
{
    // An encoder that cannot be registered says so when talk starts.
    IgnoreResult(MicTalk_RegisterG729Encoder());
    IgnoreResult(MicTalk_RegisterG711Encoder());
}

void ShutDownTalk(CKorvaneCtrl& ctrl)
{
    ReleaseTalkSession(ctrl.talk);
}

void StopTalk(CKorvaneCtrl& ctrl)
{
    TalkState& talk = ctrl.talk;
    if (BeginStopping(talk))
        talk.endExpected = true;
    if (talk.phase == TalkPhase::Idle)
        return;
    // The microphone first: it must not stay open while a server that has gone is waited for.
    ReleaseTalkSession(talk);
    // A stop cannot be refused.
    IgnoreResult(StreamMgr_StopTalk(ctrl.engine.connection.get()));
    talk.phase = TalkPhase::Idle;
    ShowTalkPhase(ctrl);
    ctrl.PostCtrlMessage(UM_TALK_STATUS, eNonTalking);
}

void UpdateAudioButtons(CKorvaneCtrl& ctrl)
{
    const ConnectionState& connection = ctrl.connection;
    const bool serverListens =
        connection.audioMode < ServerAudioMode::ListenOnly && (connection.privilege & kPrivilegeTalk);
    const TalkPhase phase = ctrl.talk.phase;
    const bool settled = phase == TalkPhase::Idle || phase == TalkPhase::Talking;
    const EMediaType media = connection.currentMedia;
    const bool mayTalk = serverListens && settled && !ctrl.talk.unsupported;
    const bool mayListen = (media & eMediaAudio) && !IsMutedByTalk(ctrl);
    // The buttons are seen on the bar alone, which shows them anew when it appears, and the device is looked for only
    // when a button there depends on it, since looking loads the sound driver.
    const bool barShown = ctrl.display.controlType == eCtrlNormal;
    const bool audible =
        connection.status == ctrlRunning && barShown && (mayTalk || mayListen) && !CSharedAvSync::IsNoAudioDevice();
    ctrl.windowsFace.EnableAudioButtons(audible && mayTalk, audible && mayListen,
                                        media != eMediaNone && media != eMediaAudio);
}

void ApplyMicVolume(CKorvaneCtrl& ctrl)
{
    const Lock lock{ctrl.talk.lock};
    // Settings the session refuses keep the ones they had.
    IgnoreResult(MicTalk_SetVolume(ctrl.talk.session.get(), kMicTalkVolumeLevel, ctrl.registry.micVolume));
    IgnoreResult(MicTalk_SetMute(ctrl.talk.session.get(), ctrl.registry.micMute));
}

Result OnTalkReady(void* context, const uint8_t** frame, uint32_t* length, uint32_t* intervalMs)
{
    auto& ctrl = *static_cast<CKorvaneCtrl*>(context);
    *frame = nullptr;
    *length = *intervalMs = 0;

    const Lock lock{ctrl.talk.lock};
    if (!IsLive(ctrl.talk.phase))
        return kFailed;
    ApplyMicVolume(ctrl); // muted from the very first packet
    if (MicTalk_Start(ctrl.talk.session.get()) != kOk) {
        AskToEndTalk(ctrl);
        PostWarning(ctrl, Warning::NoCaptureDevice);
        return kFailed;
    }
    ApplyMicVolume(ctrl); // a start forgets the volume
    return kStreamTalkPush;
}

void ResetTalkParameters(CKorvaneCtrl& ctrl)
{
    ctrl.talk.unsupported = false;
    ApplyPlayVolume(ctrl);
    ApplyMicVolume(ctrl);
}

void EndTalkOnClose(CKorvaneCtrl& ctrl)
{
    ctrl.talk.endExpected = false;
    AskToEndTalk(ctrl);
}

void OnTalkStreamStatus(CKorvaneCtrl& ctrl, const StreamMgrStatus& status)
{
    if (const auto* given = std::get_if<stream_status::AudioMode>(&status))
        ctrl.connection.audioMode = given->mode;
    const auto* refused = std::get_if<stream_status::TalkNotAllowed>(&status);
    if (refused && refused->mode != ServerAudioMode::NotGiven)
        ctrl.connection.audioMode = refused->mode;

    switch (CodeOf(status)) {
    case StreamStatus::AudioMode: break;
    case StreamStatus::TalkStarted: OnTalkStarted(ctrl); break;
    case StreamStatus::TalkEnded:
        if (!ctrl.talk.endExpected.exchange(false))
            AskToEndTalk(ctrl);
        break;
    default: OnTalkRefused(ctrl, CodeOf(status));
    }
    ctrl.PostCtrlMessage(UM_TALK_STATE);
    ctrl.Repaint();
}

com::Handled OnTalkMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    switch (message.id) {
    case UM_TALK_BUTTON:
        if (message.wParam == 1)
            StartTalk(ctrl);
        else
            StopTalk(ctrl);
        return 0;
    case UM_TALK_ENDED:
        if (ctrl.talk.phase == TalkPhase::Stopping)
            StopTalk(ctrl);
        return 0;
    case UM_TALK_STATE: UpdateAudioButtons(ctrl); return 0;
    default: return com::kUnhandled;
    }
}

KORVANE_PROPERTY(VARIANT_BOOL, EnableMuteWhenTalk, talk.muteWhenTalking)
KORVANE_GETTER(VARIANT_BOOL, EnableTwoWayAudio, talk.twoWayAudio)

STDMETHODIMP CKorvaneCtrl::put_EnableTwoWayAudio(VARIANT_BOOL newVal)
{
    return Run([&] {
        talk.twoWayAudio = newVal;
        windowsFace.OfferTalkButtons(newVal);
        windowsFace.UpdatePanelForFamily();
    });
}

STDMETHODIMP CKorvaneCtrl::StartMicTalk(LONG* plRet)
{
    return Method(plRet, [&] {
        if (!StartTalk(*this))
            return kServerRefused;
        windowsFace.SetTalkButtonLatched(true);
        return kDone;
    });
}

STDMETHODIMP CKorvaneCtrl::StopMicTalk(LONG* plRet)
{
    return Method(plRet, [&] { StopTalk(*this); });
}

} // namespace korvane
