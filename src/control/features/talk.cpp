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

// ---- What talk reaches of the control ----

void* TalkReach::CallbackContext() const
{
    return &ctrl_;
}
TalkReach TalkReach::FromCallbackContext(void* context)
{
    return TalkReach{*static_cast<CKorvaneCtrl*>(context)};
}
TalkState& TalkReach::Talk() const
{
    return ctrl_.talk;
}
ConnectionState& TalkReach::Connection() const
{
    return ctrl_.connection;
}
bool TalkReach::IsEffectiveFamily(Family family) const
{
    return korvane::IsEffectiveFamily(ctrl_, family);
}
bool TalkReach::IsServerFamily(Family family) const
{
    return korvane::IsServerFamily(ctrl_, family);
}
HStreamMgrConn TalkReach::StreamConnection() const
{
    return ctrl_.engine.connection.get();
}
EControlType TalkReach::ControlType() const
{
    return ctrl_.display.controlType;
}
LONG TalkReach::MicVolume() const
{
    return ctrl_.registry.micVolume;
}
bool TalkReach::MicMute() const
{
    return ctrl_.registry.micMute;
}
bool TalkReach::IsMutedByTalk() const
{
    return korvane::IsMutedByTalk(ctrl_);
}
void TalkReach::ApplyPlayVolume() const
{
    korvane::ApplyPlayVolume(ctrl_);
}
WindowsFace& TalkReach::Windows() const
{
    return ctrl_.windowsFace;
}
bool TalkReach::PostCtrlMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ctrl_.PostCtrlMessage(message, wParam, lParam);
}
void TalkReach::PostWarning(Warning warning) const
{
    korvane::PostWarning(ctrl_, warning);
}
void TalkReach::Repaint() const
{
    ctrl_.Repaint();
}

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
void AskToEndTalk(TalkState& talk, TalkReach reach)
{
    if (BeginStopping(talk))
        reach.PostCtrlMessage(UM_TALK_ENDED);
}

Result OnTalkPacket(void* context, const MediaFrame& packet, uint32_t)
{
    // A packet that cannot go is lost; talk goes on with the next.
    IgnoreResult(StreamMgr_SendTalkData(TalkReach::FromCallbackContext(context).StreamConnection(), packet));
    return kOk;
}

// On the capture thread. We end this talk, as the user would, and the window thread carries it out.
void OnCaptureLost(void* context)
{
    const TalkReach reach = TalkReach::FromCallbackContext(context);
    TalkState& talk = reach.Talk();
    if (!BeginStopping(talk))
        return;
    talk.endExpected = true;
    reach.PostCtrlMessage(UM_TALK_ENDED);
    ClipCursor(nullptr); // push-to-talk confines the cursor, and the user needs it for the warning
    reach.PostWarning(Warning::NoCaptureDevice);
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
bool CreateTalkSession(TalkState& talk, TalkReach reach)
{
    TMicTalkSessionParams params{.packetCallback = OnTalkPacket,
                                 .packetContext = reach.CallbackContext(),
                                 .captureLost = OnCaptureLost,
                                 .captureLostContext = reach.CallbackContext()};
    if (reach.IsEffectiveFamily(Family::K456))
        params.format = k456KFormat;
    else if (reach.IsServerFamily(Family::K7DualStream))
        params.format = kDualStreamFormat;

    const Lock lock{talk.lock};
    if (MicTalk_CreateManager(talk.manager.put(), kMicTalkVersion) != kOk)
        return false;
    return MicTalk_CreateSession(talk.manager.get(), talk.session.put(), params) == kOk;
}

void ShowTalkPhase(TalkState& talk, TalkReach reach)
{
    const bool idle = talk.phase == TalkPhase::Idle;
    if (idle)
        reach.Windows().ResetTalkButton();
    reach.Windows().UpdateTalkTooltip(idle);
    UpdateAudioButtons(talk, reach);
    reach.ApplyPlayVolume();
    reach.Repaint();
}

bool OpenTalk(TalkState& talk, TalkReach reach)
{
    if (reach.Connection().status != ctrlRunning)
        return false;
    if (!CreateTalkSession(talk, reach)) {
        reach.PostWarning(Warning::NoCaptureDevice);
        return false;
    }
    talk.phase = TalkPhase::Starting;
    return StreamMgr_StartTalk(reach.StreamConnection()) == kOk;
}

// False when talk has failed at once. Otherwise OnTalkStatus tells the rest.
bool StartTalk(TalkState& talk, TalkReach reach)
{
    if (IsLive(talk.phase))
        return true;
    StopTalk(talk, reach); // the end of the last talk may still be waiting in the message queue

    const bool started = OpenTalk(talk, reach);
    if (!started) {
        ReleaseTalkSession(talk);
        talk.phase = TalkPhase::Idle;
    }
    ShowTalkPhase(talk, reach);
    return started;
}

void OnTalkStarted(TalkState& talk, TalkReach reach)
{
    TalkPhase starting = TalkPhase::Starting;
    if (!talk.phase.compare_exchange_strong(starting, TalkPhase::Talking))
        return;
    talk.endExpected = false;
    reach.ApplyPlayVolume();
    reach.PostCtrlMessage(UM_TALK_STATUS, eTalking);
}

void OnTalkRefused(TalkState& talk, TalkReach reach, EStreamMgrStatus status)
{
    talk.endExpected = false;
    AskToEndTalk(talk, reach);
    // Push-to-talk confines the cursor, and the user needs it for the warning.
    ClipCursor(nullptr);
    reach.PostWarning(static_cast<Warning>(status));
}

} // namespace

void InitTalk()
{
    // An encoder that cannot be registered says so when talk starts.
    IgnoreResult(MicTalk_RegisterG729Encoder());
    IgnoreResult(MicTalk_RegisterG711Encoder());
}

void ShutDownTalk(TalkState& talk)
{
    ReleaseTalkSession(talk);
}

void StopTalk(TalkState& talk, TalkReach reach)
{
    if (BeginStopping(talk))
        talk.endExpected = true;
    if (talk.phase == TalkPhase::Idle)
        return;
    // The microphone first: it must not stay open while a server that has gone is waited for.
    ReleaseTalkSession(talk);
    // A stop cannot be refused.
    IgnoreResult(StreamMgr_StopTalk(reach.StreamConnection()));
    talk.phase = TalkPhase::Idle;
    ShowTalkPhase(talk, reach);
    reach.PostCtrlMessage(UM_TALK_STATUS, eNonTalking);
}

void UpdateAudioButtons(const TalkState& talk, TalkReach reach)
{
    const ConnectionState& connection = reach.Connection();
    const bool serverListens =
        connection.audioMode < ServerAudioMode::ListenOnly && (connection.privilege & kPrivilegeTalk);
    const TalkPhase phase = talk.phase;
    const bool settled = phase == TalkPhase::Idle || phase == TalkPhase::Talking;
    const EMediaType media = connection.currentMedia;
    const bool mayTalk = serverListens && settled && !talk.unsupported;
    const bool mayListen = (media & eMediaAudio) && !reach.IsMutedByTalk();
    // The buttons are seen on the bar alone, which shows them anew when it appears, and the device is looked for only
    // when a button there depends on it, since looking loads the sound driver.
    const bool barShown = reach.ControlType() == eCtrlNormal;
    const bool audible =
        connection.status == ctrlRunning && barShown && (mayTalk || mayListen) && !CSharedAvSync::IsNoAudioDevice();
    reach.Windows().EnableAudioButtons(audible && mayTalk, audible && mayListen,
                                       media != eMediaNone && media != eMediaAudio);
}

void ApplyMicVolume(TalkState& talk, TalkReach reach)
{
    const Lock lock{talk.lock};
    // Settings the session refuses keep the ones they had.
    IgnoreResult(MicTalk_SetVolume(talk.session.get(), kMicTalkVolumeLevel, reach.MicVolume()));
    IgnoreResult(MicTalk_SetMute(talk.session.get(), reach.MicMute()));
}

Result OnTalkReady(void* context, const uint8_t** frame, uint32_t* length, uint32_t* intervalMs)
{
    const TalkReach reach = TalkReach::FromCallbackContext(context);
    TalkState& talk = reach.Talk();
    *frame = nullptr;
    *length = *intervalMs = 0;

    const Lock lock{talk.lock};
    if (!IsLive(talk.phase))
        return kFailed;
    ApplyMicVolume(talk, reach); // muted from the very first packet
    if (MicTalk_Start(talk.session.get()) != kOk) {
        AskToEndTalk(talk, reach);
        reach.PostWarning(Warning::NoCaptureDevice);
        return kFailed;
    }
    ApplyMicVolume(talk, reach); // a start forgets the volume
    return kStreamTalkPush;
}

void ResetTalkParameters(TalkState& talk, TalkReach reach)
{
    talk.unsupported = false;
    reach.ApplyPlayVolume();
    ApplyMicVolume(talk, reach);
}

void EndTalkOnClose(TalkState& talk, TalkReach reach)
{
    talk.endExpected = false;
    AskToEndTalk(talk, reach);
}

void OnTalkStreamStatus(TalkState& talk, TalkReach reach, const StreamMgrStatus& status)
{
    ConnectionState& connection = reach.Connection();
    if (const auto* given = std::get_if<stream_status::AudioMode>(&status))
        connection.audioMode = given->mode;
    const auto* refused = std::get_if<stream_status::TalkNotAllowed>(&status);
    if (refused && refused->mode != ServerAudioMode::NotGiven)
        connection.audioMode = refused->mode;

    switch (CodeOf(status)) {
    case StreamStatus::AudioMode: break;
    case StreamStatus::TalkStarted: OnTalkStarted(talk, reach); break;
    case StreamStatus::TalkEnded:
        if (!talk.endExpected.exchange(false))
            AskToEndTalk(talk, reach);
        break;
    default: OnTalkRefused(talk, reach, CodeOf(status));
    }
    reach.PostCtrlMessage(UM_TALK_STATE);
    reach.Repaint();
}

com::Handled OnTalkMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    TalkState& talk = ctrl.talk;
    const TalkReach reach{ctrl};
    switch (message.id) {
    case UM_TALK_BUTTON:
        if (message.wParam == 1)
            StartTalk(talk, reach);
        else
            StopTalk(talk, reach);
        return 0;
    case UM_TALK_ENDED:
        if (talk.phase == TalkPhase::Stopping)
            StopTalk(talk, reach);
        return 0;
    case UM_TALK_STATE: UpdateAudioButtons(talk, reach); return 0;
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
        if (!StartTalk(talk, TalkReach{*this}))
            return kServerRefused;
        windowsFace.SetTalkButtonLatched(true);
        return kDone;
    });
}

STDMETHODIMP CKorvaneCtrl::StopMicTalk(LONG* plRet)
{
    return Method(plRet, [&] { StopTalk(talk, TalkReach{*this}); });
}

} // namespace korvane
