// The sound device and its streaming players. A player loops over a buffer of two halves, and the device's thread
// asks the player's owner to fill each half as soon as it has been played.
//
// Any thread may call. Refills run under the device's lock, which every call takes: a refill must not call a player,
// and whoever calls a player must hold no lock that a refill takes.
#pragma once

#include "avsync/avsync_types.h"
#include "foundation/base/bytes.h"

#include <memory>

namespace korvane {

inline constexpr Result kSoundAlreadyPlaying = ResultCode(0x00040080);
inline constexpr Result kSoundAlreadyHeld = ResultCode(0x00040081);
inline constexpr Result kSoundAlreadyStopped = ResultCode(0x00040082);
inline constexpr Result kSoundErrBadFormat = ResultCode(0x80040000);
inline constexpr Result kSoundErrNoDriver = ResultCode(0x80040001);
inline constexpr Result kSoundErrPlayersOpen = ResultCode(0x80040082);
inline constexpr Result kSoundErrTooManyPlayers = ResultCode(0x80040083);
inline constexpr Result kSoundErrBadVolume = ResultCode(0x80040084);
inline constexpr Result kSoundErrBadPan = ResultCode(0x80040085);
inline constexpr Result kSoundErrBadFrequency = ResultCode(0x80040086);

inline constexpr size_t kMaxSoundPlayers = 30;

class SoundSource {
public:
    // Writes all of `half`.
    virtual void Refill(ByteSpan half) = 0;
    // The buffer was lost or could not be written, so some sound is missing.
    virtual void Interrupted() = 0;

protected:
    ~SoundSource() = default;
};

// 16-bit PCM.
struct TAudioPlayerParam {
    uint32_t halfBytes = 0;
    AudioFocus focus = AudioFocus::Global;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    SoundSource* source = nullptr;
};

// Destroying a player stops it; no refill follows.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    virtual Result Start() = 0;
    // Also empties and rewinds the buffer.
    virtual Result Stop() = 0;
    // Stops where it is, until the next Start.
    virtual Result Hold() = 0;
    // A paused player is silent, yet goes on consuming its source in real time.
    virtual Result Pause(bool paused) = 0;

    // In hundredths of a decibel: -5000, which is silence, to 0.
    virtual Result SetVolume(int32_t volume) = 0;
    // -5000, only left, to 5000.
    virtual Result SetPan(int32_t pan) = 0;
    virtual Result SetFrequency(uint32_t hertz) = 0;

    // It has given up, as when its device was pulled out, and asks for no more sound. A new player may do better.
    virtual bool Broken() const = 0;
};

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    virtual Result CreatePlayer(const TAudioPlayerParam& param, std::unique_ptr<SoundPlayer>& player) = 0;
};

// Through DirectSound.
Result AvSync_AudioOutputOpen(WindowHandle window, std::unique_ptr<SoundOutput>& output);
// Refuses with kSoundErrPlayersOpen, and goes on playing, while a player exists.
Result AvSync_AudioOutputClose(std::unique_ptr<SoundOutput>& output);

} // namespace korvane
