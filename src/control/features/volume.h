// The volume and mute of the speaker and the microphone. The values live in the registry settings.
#pragma once

#include "control/korvane_ctrl.h"
#include "control/registry_settings.h"

namespace korvane {

// wParam of UM_MUTE_BUTTON and UM_VOLUME_CHANGE; anything else means the microphone.
inline constexpr WPARAM kSpeakerPane = 1;

// On the engine's scale.
constexpr uint32_t MapPlayVolume(LONG volume)
{
    return volume == 0 ? 0 : 16 * volume + 3400;
}

// Sends the volume to the channel, with the sound off while it is muted by the user or by talk. Any thread.
void ApplyPlayVolume(CKorvaneCtrl& ctrl);
bool IsMutedByTalk(const CKorvaneCtrl& ctrl);

MessageHandler OnVolumeMessage;

} // namespace korvane
