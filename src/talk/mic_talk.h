// MicTalk: turns the microphone into encoded audio packets. A session owns a capture and an encoder; a manager
// keeps count of the sessions. Release the sessions before their manager.
//
// One thread at a time operates a session. Volume and mute may change while it runs, the other options only while it
// is stopped. The packet callback runs on the capture thread, and once more on the stopping thread; the lost-capture
// callback on the capture thread, which the owner must not stop from inside it.
#pragma once

#include "foundation/os/owner.h"
#include "talk/talk_encoder.h"

namespace korvane {

inline constexpr uint32_t kMicTalkVersion = 0x202;

inline constexpr Result kTalkErrTableFull = ResultCode(0x80060201);
inline constexpr Result kTalkErrOutOfMemory = ResultCode(0x80060202);
inline constexpr Result kTalkErrNotInTable = ResultCode(0x80060203);
inline constexpr Result kTalkErrCapture = ResultCode(0x80060205);

using HMicTalk = struct TMicTalkManager*;
using HMicTalkSession = struct TMicTalkSession*;

// The record and its packet are valid during the call only.
using MicTalkPacketCallback = Result (*)(void* context, const MediaFrame& packet, uint32_t framesTimesTen);
// The microphone has stopped giving sound while the session runs: unplugged, or taken by the system. Once a start.
using MicTalkCaptureLostCallback = void (*)(void* context);

struct TMicTalkSessionParams {
    MicTalkFormat format;
    uint32_t bitsPerSample = 16;
    MicTalkPacketCallback packetCallback = nullptr;
    void* packetContext = nullptr;
    MicTalkCaptureLostCallback captureLost = nullptr; // may be null
    void* captureLostContext = nullptr;
};

// The options by number, as MicTalk_SetOption takes them.
enum class MicTalkOption : uint32_t {
    Codec = 1,      // only CodecId::G729A, and only on a session that has it already
    SampleRate = 2, // this, Channels and BitsPerSample leave the session stopped
    Channels = 3,
    FramesPerPacket = 4,
    FrameSize = 5,
    Mute = 6,
    BitsPerSample = 7,
    PacketCallback = 8,      // a MicTalkPacketCallback; `extra` is its context
    CaptureLostCallback = 9, // a MicTalkCaptureLostCallback or 0; `extra` is its context
};

inline constexpr uint32_t kMicTalkVolumeLevel = 1;

Result MicTalk_CheckVersion(uint32_t version);
Result MicTalk_CreateManager(HMicTalk* manager, uint32_t version);
Result MicTalk_ReleaseManager(HMicTalk* manager);

// At most 32 sessions for each manager. The session begins stopped.
Result MicTalk_CreateSession(HMicTalk manager, HMicTalkSession* session, const TMicTalkSessionParams& params);
Result MicTalk_ReleaseSession(HMicTalkSession* session);

// The releases above for owners, which have nobody to tell of a failure.
void MicTalk_Close(HMicTalk manager);
void MicTalk_CloseSession(HMicTalkSession session);
using MicTalkOwner = Owner<HMicTalk, MicTalk_Close>;
using MicTalkSessionOwner = Owner<HMicTalkSession, MicTalk_CloseSession>;

// Every start forgets the volume: samples pass unchanged until MicTalk_SetVolume.
Result MicTalk_Start(HMicTalkSession session);
Result MicTalk_Stop(HMicTalkSession session);

// The format options, 1 to 5 and 7 of MicTalkOption.
Result MicTalk_SetFormatOption(HMicTalkSession session, MicTalkOption option, uint32_t value);
// The encoder sends silence while muted.
Result MicTalk_SetMute(HMicTalkSession session, bool mute);
// The callback may not be null.
Result MicTalk_SetPacketCallback(HMicTalkSession session, MicTalkPacketCallback callback, void* context);
Result MicTalk_SetCaptureLostCallback(HMicTalkSession session, MicTalkCaptureLostCallback callback, void* context);

// Every option by number, over the four functions above. Callbacks travel in `value`.
Result MicTalk_SetOption(HMicTalkSession session, MicTalkOption option, uintptr_t value, void* extra = nullptr);
// `value` is limited to 0..100. An id other than kMicTalkVolumeLevel does nothing.
Result MicTalk_SetVolume(HMicTalkSession session, uint32_t id, int32_t value);

} // namespace korvane
