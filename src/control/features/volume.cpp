#include "control/features/volume.h"

#include "control/connection.h"
#include "control/features/engine.h"
#include "control/features/talk.h"
#include "control/registry_settings.h"
#include "control/windows_face.h"

namespace korvane {
namespace {

void SaveAndApply(CKorvaneCtrl& ctrl)
{
    ctrl.registry.SaveVolume();
    ApplyPlayVolume(ctrl);
    ApplyMicVolume(ctrl.talk, TalkReach{ctrl});
}

// The volumes are shared with every host of that ControlID; a page's values must not reach a trusted one. What the
// user sets on the bar is still kept.
template <typename Value>
void SetByHost(CKorvaneCtrl& ctrl, std::atomic<Value>& setting, std::type_identity_t<Value> value)
{
    setting = value;
    if (ctrl.IsUntrusted()) {
        ApplyPlayVolume(ctrl);
        ApplyMicVolume(ctrl.talk, TalkReach{ctrl});
    } else {
        SaveAndApply(ctrl);
    }
    ctrl.windowsFace.ShowVolumes();
}

} // namespace

bool IsMutedByTalk(const CKorvaneCtrl& ctrl)
{
    return ctrl.talk.muteWhenTalking && ctrl.talk.phase == TalkPhase::Talking;
}

void ApplyPlayVolume(CKorvaneCtrl& ctrl)
{
    const TalkPhase phase = ctrl.talk.phase;
    const bool lineInUse = ctrl.connection.audioMode == ServerAudioMode::HalfDuplex &&
                           (phase == TalkPhase::Starting || phase == TalkPhase::Talking);
    SetChannelConfig(ctrl, {.mask = kAvSyncConfigAudioOn | kAvSyncConfigVolume,
                            .audioOn = !ctrl.registry.playMute && !lineInUse && !IsMutedByTalk(ctrl),
                            .volume = MapPlayVolume(ctrl.registry.playVolume)});
}

com::Handled OnVolumeMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    CRegistrySettings& registry = ctrl.registry;
    const bool speaker = message.wParam == kSpeakerPane;
    if (message.id == UM_MUTE_BUTTON)
        (speaker ? registry.playMute : registry.micMute) = message.lParam != 0;
    else if (message.id == UM_VOLUME_CHANGE)
        (speaker ? registry.playVolume : registry.micVolume) = ClampVolume(message.lParam);
    else
        return com::kUnhandled;
    SaveAndApply(ctrl);
    return 0;
}

KORVANE_GETTER(LONG, PlayVolume, registry.playVolume)
KORVANE_GETTER(LONG, MicVolume, registry.micVolume)
KORVANE_GETTER(VARIANT_BOOL, PlayMute, registry.playMute)
KORVANE_GETTER(VARIANT_BOOL, MicMute, registry.micMute)

// Above 100 is full volume; a negative volume is a mistake, which is refused before it is saved for every control.
STDMETHODIMP CKorvaneCtrl::put_PlayVolume(LONG newVal)
{
    return newVal < 0 ? E_INVALIDARG : Run([&] { SetByHost(*this, registry.playVolume, ClampVolume(newVal)); });
}

STDMETHODIMP CKorvaneCtrl::put_MicVolume(LONG newVal)
{
    return newVal < 0 ? E_INVALIDARG : Run([&] { SetByHost(*this, registry.micVolume, ClampVolume(newVal)); });
}

STDMETHODIMP CKorvaneCtrl::put_PlayMute(VARIANT_BOOL newVal)
{
    return Run([&] { SetByHost(*this, registry.playMute, newVal); });
}

STDMETHODIMP CKorvaneCtrl::put_MicMute(VARIANT_BOOL newVal)
{
    return Run([&] { SetByHost(*this, registry.micMute, newVal); });
}

} // namespace korvane
