#include "avsync/sound/sound_output.h"

#include "avsync/win32_handles.h"
#include "foundation/os/os.h"

#include <mmsystem.h>

#include <dsound.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace korvane {
namespace {

constexpr uint32_t kPollMs = 2;
constexpr uint32_t kTimeCritical = 255;
constexpr uint32_t kRestorePauseMs = 10;
constexpr int kRestoreAttempts = 5;
constexpr int32_t kLevelRange = 5000; // of volume and pan; its ends stand for DirectSound's

WAVEFORMATEX PcmFormat(uint32_t sampleRate, uint32_t channels)
{
    const WORD blockAlign = static_cast<WORD>(channels * sizeof(int16_t));
    return {WAVE_FORMAT_PCM, static_cast<WORD>(channels), sampleRate, sampleRate * blockAlign, blockAlign, 16, 0};
}

Result ToResult(HRESULT status)
{
    switch (status) {
    case DSERR_BADFORMAT: return kSoundErrBadFormat;
    case DSERR_OUTOFMEMORY: return kErrOutOfMemory;
    case DSERR_UNINITIALIZED: return kSoundErrNoDriver;
    default: return SUCCEEDED(status) ? kOk : kFailed;
    }
}

LONG StretchEnds(int32_t level)
{
    return level == kLevelRange ? DSBPAN_RIGHT : level == -kLevelRange ? DSBPAN_LEFT : level;
}

class Player;

class Device final : public SoundOutput {
public:
    explicit Device(HWND window) : window_{window} { players_.reserve(kMaxSoundPlayers); }
    ~Device() override;

    Result Open();
    Result CreatePlayer(const TAudioPlayerParam& param, std::unique_ptr<SoundPlayer>& player) override;
    bool HasPlayers();

private:
    friend class Player;

    // One DirectSound object for each format, so that each may set its own primary format.
    struct FormatObject {
        uint32_t sampleRate;
        uint32_t channels;
        ComOwner<IDirectSound> sound;
    };

    Result ObjectFor(uint32_t sampleRate, uint32_t channels, IDirectSound*& sound);
    void Run();

    const HWND window_;
    CritSec formatLock_; // apart from lock_, since making an object takes long enough to starve the players
    std::vector<FormatObject> formats_;
    CritSec lock_;
    std::vector<Player*> players_;
    bool exiting_ = false;
    Event wake_;
    Thread thread_;
};

class Player final : public SoundPlayer {
public:
    Player(Device& device, ComOwner<IDirectSoundBuffer> buffer, const TAudioPlayerParam& param)
        : device_{device},
          buffer_{std::move(buffer)},
          source_{*param.source},
          discarded_(param.halfBytes),
          halfBytes_{param.halfBytes},
          halfMs_{halfBytes_ * 1000 / PcmFormat(param.sampleRate, param.channels).nAvgBytesPerSec}
    {}

    ~Player() override
    {
        const Lock lock{device_.lock_};
        std::erase(device_.players_, this);
        buffer_->Stop();
    }

    Result Start() override
    {
        const Lock lock{device_.lock_};
        if (state_ == State::Playing)
            return kSoundAlreadyPlaying;
        if (const Result result = paused_ ? kOk : Play(); Failed(result))
            return result;
        state_ = State::Playing;
        nextDiscardMs_ = OSTime_GetTickMs64();
        device_.wake_.Set();
        return kOk;
    }

    Result Stop() override
    {
        const Lock lock{device_.lock_};
        if (std::exchange(state_, State::Stopped) == State::Stopped)
            return kSoundAlreadyStopped;
        buffer_->Stop();
        return Clear() ? kOk : kFailed;
    }

    Result Hold() override
    {
        const Lock lock{device_.lock_};
        return std::exchange(state_, State::Held) == State::Held ? kSoundAlreadyHeld : ToResult(buffer_->Stop());
    }

    Result Pause(bool paused) override
    {
        const Lock lock{device_.lock_};
        paused_ = paused;
        nextDiscardMs_ = OSTime_GetTickMs64();
        return paused ? ToResult(buffer_->Stop()) : state_ == State::Playing ? Play() : kOk;
    }

    Result SetVolume(int32_t volume) override
    {
        return volume < -kLevelRange || volume > 0 ? kSoundErrBadVolume
                                                   : ToResult(buffer_->SetVolume(StretchEnds(volume)));
    }

    Result SetPan(int32_t pan) override
    {
        return pan < -kLevelRange || pan > kLevelRange ? kSoundErrBadPan : ToResult(buffer_->SetPan(StretchEnds(pan)));
    }

    Result SetFrequency(uint32_t hertz) override
    {
        constexpr uint32_t kHighest = 100000;
        return hertz < DSBFREQUENCY_MIN || hertz > kHighest ? kSoundErrBadFrequency
                                                            : ToResult(buffer_->SetFrequency(hertz));
    }

    bool Clear()
    {
        playingHalf_ = 1; // so that the first visit fills the second half, behind a first half of silence
        return Write(0, 2 * halfBytes_, [](ByteSpan all) { std::ranges::fill(all, uint8_t{0}); }) &&
               SUCCEEDED(buffer_->SetCurrentPosition(0));
    }

    // The device's thread calls this under the lock. False when the player needs no more visits.
    bool Visit()
    {
        if (state_ != State::Playing)
            return false;
        if (paused_) {
            if (OSTime_GetTickMs64() >= nextDiscardMs_) {
                nextDiscardMs_ += halfMs_;
                source_.Refill(discarded_);
            }
            return true;
        }
        DWORD cursor = 0;
        if (IsLost()) {
            source_.Interrupted();
            // A buffer that stays lost, as when its device was pulled out, must not hold up the other players.
            if (Failed(Play()))
                Pause(true);
        } else if (SUCCEEDED(buffer_->GetCurrentPosition(&cursor, nullptr)) && (cursor >= halfBytes_) != playingHalf_) {
            const uint32_t played = std::exchange(playingHalf_, 1 - playingHalf_);
            if (!Write(played * halfBytes_, halfBytes_, [&](ByteSpan half) { source_.Refill(half); }))
                source_.Interrupted();
        }
        return true;
    }

private:
    enum class State { Stopped, Playing, Held };

    bool IsLost()
    {
        DWORD status = 0;
        return FAILED(buffer_->GetStatus(&status)) || (status & DSBSTATUS_BUFFERLOST);
    }

    Result Play()
    {
        for (int attempt = 0; attempt < kRestoreAttempts && IsLost() && FAILED(buffer_->Restore()); ++attempt)
            OSThread_Sleep(kRestorePauseMs);
        return ToResult(buffer_->Play(0, 0, DSBPLAY_LOOPING));
    }

    template <typename Writer>
    bool Write(DWORD offset, DWORD size, Writer write)
    {
        void* bytes = nullptr;
        DWORD locked = 0;
        if (FAILED(buffer_->Lock(offset, size, &bytes, &locked, nullptr, nullptr, 0)))
            return false;
        write(ByteSpan{static_cast<uint8_t*>(bytes), locked});
        return SUCCEEDED(buffer_->Unlock(bytes, locked, nullptr, 0)) && locked == size;
    }

    Device& device_;
    const ComOwner<IDirectSoundBuffer> buffer_;
    SoundSource& source_;
    std::vector<uint8_t> discarded_; // what is consumed while paused
    const uint32_t halfBytes_;
    const uint32_t halfMs_;
    State state_ = State::Stopped;
    bool paused_ = false;
    uint32_t playingHalf_ = 1;
    uint64_t nextDiscardMs_ = 0;
};

Device::~Device()
{
    {
        const Lock lock{lock_};
        exiting_ = true;
    }
    wake_.Set();
    thread_.Join();
}

Result Device::Open()
{
    IDirectSound* first = nullptr;
    if (const Result result = ObjectFor(44100, 2, first); Failed(result))
        return result;
    return thread_.Start([this] { Run(); }, {.priority = kTimeCritical}) ? kOk : kFailed;
}

bool Device::HasPlayers()
{
    const Lock lock{lock_};
    return !players_.empty();
}

Result Device::ObjectFor(uint32_t sampleRate, uint32_t channels, IDirectSound*& sound)
{
    const Lock lock{formatLock_};
    for (const FormatObject& object : formats_) {
        sound = object.sound.get();
        if (object.sampleRate == sampleRate && object.channels == channels)
            return kOk;
    }
    FormatObject object{sampleRate, channels};
    if (formats_.size() == kMaxSoundPlayers || FAILED(DirectSoundCreate(nullptr, Receive(object.sound), nullptr)))
        return kFailed;
    // The engine outlives the window of the control that started it.
    if (FAILED(object.sound->SetCooperativeLevel(IsWindow(window_) ? window_ : GetDesktopWindow(), DSSCL_PRIORITY)))
        return kFailed;

    const DSBUFFERDESC description{sizeof description, DSBCAPS_PRIMARYBUFFER};
    ComOwner<IDirectSoundBuffer> primary;
    if (FAILED(object.sound->CreateSoundBuffer(&description, Receive(primary), nullptr)))
        return kFailed;
    const WAVEFORMATEX format = PcmFormat(sampleRate, channels);
    if (const Result result = ToResult(primary->SetFormat(&format)); Failed(result))
        return result;
    sound = formats_.emplace_back(std::move(object)).sound.get();
    return kOk;
}

Result Device::CreatePlayer(const TAudioPlayerParam& param, std::unique_ptr<SoundPlayer>& player)
{
    if (param.focus < EAudioFocus::Local || param.focus > EAudioFocus::Global || !param.source || param.channels == 0 ||
        param.channels > 2 || param.sampleRate < DSBFREQUENCY_MIN || param.sampleRate > DSBFREQUENCY_MAX)
        return kErrBadArgument;
    IDirectSound* sound = nullptr;
    if (Failed(ObjectFor(param.sampleRate, param.channels, sound)))
        return kFailed;

    WAVEFORMATEX format = PcmFormat(param.sampleRate, param.channels);
    DSBUFFERDESC description{sizeof description,
                             DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                                 DSBCAPS_CTRLFREQUENCY | DSBCAPS_LOCSOFTWARE,
                             2 * param.halfBytes, 0, &format};
    if (param.focus != EAudioFocus::Local)
        description.dwFlags |= param.focus == EAudioFocus::Sticky ? DSBCAPS_STICKYFOCUS : DSBCAPS_GLOBALFOCUS;
    ComOwner<IDirectSoundBuffer> buffer;
    if (const Result result = ToResult(sound->CreateSoundBuffer(&description, Receive(buffer), nullptr));
        Failed(result))
        return result;
    auto created = std::make_unique<Player>(*this, std::move(buffer), param);
    if (!created->Clear())
        return kFailed;

    const Lock lock{lock_};
    if (players_.size() == kMaxSoundPlayers)
        return kSoundErrTooManyPlayers;
    players_.push_back(created.get());
    player = std::move(created);
    return kOk;
}

// Polls while something plays, since position notifications are unreliable on software buffers, and sleeps otherwise.
void Device::Run()
{
    bool playing = false;
    for (;;) {
        wake_.Wait(playing ? kPollMs : kWaitForever);
        const Lock lock{lock_};
        if (exiting_)
            return;
        playing = false;
        for (Player* player : players_)
            playing |= player->Visit();
    }
}

} // namespace

Result AvSync_AudioOutputOpen(HWND window, std::unique_ptr<SoundOutput>& output)
{
    if (!window)
        return kErrNullArgument;
    return CatchOutOfMemory([&] {
        auto device = std::make_unique<Device>(window);
        const Result result = device->Open();
        if (!Failed(result))
            output = std::move(device);
        return result;
    });
}

Result AvSync_AudioOutputClose(std::unique_ptr<SoundOutput>& output)
{
    if (!output)
        return kErrNullArgument;
    if (static_cast<Device&>(*output).HasPlayers())
        return kSoundErrPlayersOpen;
    output.reset();
    return kOk;
}

} // namespace korvane
