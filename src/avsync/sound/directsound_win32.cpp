#include "avsync/sound/sound_output.h"

#include "avsync/win32_handles.h"
#include "foundation/os/multimedia_win32.h"
#include "foundation/os/os.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace korvane {
namespace {

// The DirectSound object of a format, which its players keep alive.
using SharedSound = std::shared_ptr<const ComPtr<IDirectSound>>;

constexpr uint32_t kPollMs = 2;
// How long the device's thread waits for a player to start before it ends; the next start brings it back.
constexpr uint32_t kThreadRestMs = 1000;
constexpr UINT kTimerPeriodMs = 1;
constexpr uint32_t kLongestStallMs = 2000;
constexpr uint32_t kFirstSampleRate = 44100;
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
        SharedSound sound; // shared with its players
    };

    Result ObjectFor(uint32_t sampleRate, uint32_t channels, SharedSound& sound);
    void LetGoUnused();
    // Under lock_: starts the thread unless it runs.
    bool RunThread();
    // True when the thread, which has had no player to visit for the rest time, has ended its run.
    bool MayThreadEnd();
    void Run();
    bool VisitPlayers();

    const HWND window_;
    CritSec formatLock_; // apart from lock_, since making an object takes long enough to starve the players
    std::vector<FormatObject> formats_;
    std::atomic<bool> formatsStale_{false}; // one has failed, so all may belong to a device that is gone
    CritSec lock_;
    std::vector<Player*> players_;
    std::atomic<bool> exiting_{false};
    Event wake_;
    // Started and not yet decided to end; under lock_, which the thread decides under and a player starts under.
    bool threadOn_ = false;
    Thread thread_;
};

class Player final : public SoundPlayer {
public:
    Player(Device& device, SharedSound sound, ComPtr<IDirectSoundBuffer> buffer, const TAudioPlayerParam& param)
        : device_{device},
          sound_{std::move(sound)},
          buffer_{std::move(buffer)},
          source_{*param.source},
          discarded_(param.halfBytes),
          halfBytes_{param.halfBytes},
          halfMs_{halfBytes_ * 1000 / PcmFormat(param.sampleRate, param.channels).nAvgBytesPerSec}
    {}

    ~Player() override
    {
        {
            const Lock lock{device_.lock_};
            std::erase(device_.players_, this);
            buffer_->Stop();
        }
        buffer_.reset(); // before its object
        sound_.reset();
        device_.LetGoUnused();
    }

    Result Start() override
    {
        const Lock lock{device_.lock_};
        if (state_ == State::Playing)
            return kSoundAlreadyPlaying;
        if (!device_.RunThread())
            return kFailed;
        if (const Result result = paused_ ? kOk : Play(); Failed(result))
            return result;
        state_ = State::Playing;
        nextDiscardMs_ = lastRefillMs_ = OSTime_GetTickMs64();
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
        nextDiscardMs_ = lastRefillMs_ = OSTime_GetTickMs64();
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

    bool Broken() const override { return broken_; }

    bool Clear()
    {
        playingHalf_ = 1; // so that the first visit fills the second half, behind a first half of silence
        return Write(0, 2 * halfBytes_, [](ByteSpan all) { std::ranges::fill(all, uint8_t{0}); }) &&
               SUCCEEDED(buffer_->SetCurrentPosition(0));
    }

    // The device's thread calls this under the lock. False when the player needs no more visits.
    bool Visit()
    {
        if (state_ != State::Playing || broken_)
            return false;
        if (paused_) {
            if (OSTime_GetTickMs64() >= nextDiscardMs_) {
                nextDiscardMs_ += halfMs_;
                source_.Refill(discarded_);
            }
            return true;
        }
        if (IsLost()) {
            source_.Interrupted();
            // A buffer that will not play is seen as lost again at the next turn.
            IgnoreResult(Play());
        } else {
            RefillPlayedHalf();
        }
        // Not every device that goes away says so: some only stop moving the cursor.
        if (!broken_ && OSTime_GetTickMs64() - lastRefillMs_ > halfMs_ + kLongestStallMs) {
            source_.Interrupted();
            GiveUp();
        }
        return !broken_;
    }

private:
    enum class State { Stopped, Playing, Held };

    void RefillPlayedHalf()
    {
        DWORD cursor = 0;
        if (FAILED(buffer_->GetCurrentPosition(&cursor, nullptr)) || (cursor >= halfBytes_) == playingHalf_)
            return;
        const uint32_t played = std::exchange(playingHalf_, 1 - playingHalf_);
        if (Write(played * halfBytes_, halfBytes_, [&](ByteSpan half) { source_.Refill(half); }))
            lastRefillMs_ = OSTime_GetTickMs64();
        else
            source_.Interrupted();
    }

    void GiveUp()
    {
        buffer_->Stop();
        device_.formatsStale_ = true;
        broken_ = true;
    }

    bool IsLost()
    {
        DWORD status = 0;
        return FAILED(buffer_->GetStatus(&status)) || (status & DSBSTATUS_BUFFERLOST);
    }

    Result Play()
    {
        for (int attempt = 0; attempt < kRestoreAttempts && IsLost() && FAILED(buffer_->Restore()); ++attempt)
            OSThread_Sleep(kRestorePauseMs);
        const Result result = ToResult(buffer_->Play(0, 0, DSBPLAY_LOOPING));
        if (Failed(result))
            GiveUp();
        return result;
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
    SharedSound sound_; // its buffers end with it
    ComPtr<IDirectSoundBuffer> buffer_;
    SoundSource& source_;
    std::vector<uint8_t> discarded_; // what is consumed while paused
    const uint32_t halfBytes_;
    const uint32_t halfMs_;
    State state_ = State::Stopped;
    bool paused_ = false;
    uint32_t playingHalf_ = 1;
    uint64_t nextDiscardMs_ = 0;
    uint64_t lastRefillMs_ = 0;
    std::atomic<bool> broken_{false};
};

Device::~Device()
{
    exiting_ = true;
    wake_.Set();
    thread_.Join();
}

// The device is only tried here: players make their own objects.
Result Device::Open()
{
    SharedSound first;
    if (const Result result = ObjectFor(kFirstSampleRate, 2, first); Failed(result))
        return result;
    first.reset();
    LetGoUnused();
    return kOk;
}

bool Device::HasPlayers()
{
    const Lock lock{lock_};
    return !players_.empty();
}

Result Device::ObjectFor(uint32_t sampleRate, uint32_t channels, SharedSound& sound)
{
    const Lock lock{formatLock_};
    if (formatsStale_.exchange(false))
        formats_.clear();
    for (const FormatObject& object : formats_) {
        if (object.sampleRate == sampleRate && object.channels == channels) {
            sound = object.sound;
            return kOk;
        }
    }
    ComPtr<IDirectSound> created;
    const DirectSoundFunctions* directSound = DirectSound();
    if (formats_.size() == kMaxSoundPlayers || !directSound ||
        FAILED(directSound->DirectSoundCreate(nullptr, created.put(), nullptr)))
        return kFailed;
    // The engine outlives the window of the control that started it.
    if (FAILED(created->SetCooperativeLevel(IsWindow(window_) ? window_ : GetDesktopWindow(), DSSCL_PRIORITY)))
        return kFailed;

    const DSBUFFERDESC description{sizeof description, DSBCAPS_PRIMARYBUFFER};
    ComPtr<IDirectSoundBuffer> primary;
    if (FAILED(created->CreateSoundBuffer(&description, primary.put(), nullptr)))
        return kFailed;
    const WAVEFORMATEX format = PcmFormat(sampleRate, channels);
    if (const Result result = ToResult(primary->SetFormat(&format)); Failed(result))
        return result;
    sound = std::make_shared<const ComPtr<IDirectSound>>(std::move(created));
    formats_.push_back({sampleRate, channels, sound});
    return kOk;
}

// While a DirectSound object lives, the system keeps mixing for it, silence too, and keeps a stream open to the sound
// server. So none is kept that no player uses, and sound costs nothing while no channel has any.
void Device::LetGoUnused()
{
    const Lock lock{formatLock_};
    std::erase_if(formats_, [](const FormatObject& object) { return object.sound.use_count() == 1; });
}

Result Device::CreatePlayer(const TAudioPlayerParam& param, std::unique_ptr<SoundPlayer>& player)
{
    if (param.focus < AudioFocus::Local || param.focus > AudioFocus::Global || !param.source || param.channels == 0 ||
        param.channels > 2 || param.sampleRate < DSBFREQUENCY_MIN || param.sampleRate > DSBFREQUENCY_MAX)
        return kErrBadArgument;
    SharedSound sound;
    if (Failed(ObjectFor(param.sampleRate, param.channels, sound)))
        return kFailed;

    WAVEFORMATEX format = PcmFormat(param.sampleRate, param.channels);
    DSBUFFERDESC description{sizeof description,
                             DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                                 DSBCAPS_CTRLFREQUENCY | DSBCAPS_LOCSOFTWARE,
                             2 * param.halfBytes, 0, &format};
    if (param.focus != AudioFocus::Local)
        description.dwFlags |= param.focus == AudioFocus::Sticky ? DSBCAPS_STICKYFOCUS : DSBCAPS_GLOBALFOCUS;
    ComPtr<IDirectSoundBuffer> buffer;
    if (const Result result = ToResult((*sound)->CreateSoundBuffer(&description, buffer.put(), nullptr));
        Failed(result)) {
        formatsStale_ = true;
        sound.reset();
        LetGoUnused();
        return result;
    }
    auto created = std::make_unique<Player>(*this, std::move(sound), std::move(buffer), param);
    if (!created->Clear())
        return kFailed;

    const Lock lock{lock_};
    if (players_.size() == kMaxSoundPlayers)
        return kSoundErrTooManyPlayers;
    players_.push_back(created.get());
    player = std::move(created);
    return kOk;
}

// The thread comes with the first player that starts, since most cameras send no sound, and ends a while after the last
// one stops.
bool Device::RunThread()
{
    if (threadOn_)
        return true;
    // The body of the last run has decided to end, under the lock, and is about to return without taking it.
    thread_.Join();
    threadOn_ = thread_.Start([this] { Run(); }, {.priority = kTimeCritical});
    return threadOn_;
}

bool Device::MayThreadEnd()
{
    const Lock lock{lock_};
    if (wake_.IsSet())
        return false;
    threadOn_ = false;
    return true;
}

// Polls while something plays, since position notifications are unreliable on software buffers, and sleeps otherwise.
void Device::Run()
{
    while (!exiting_) {
        if (!wake_.Wait(kThreadRestMs) && MayThreadEnd())
            return;
        // Windows' usual 16 ms are too coarse: it mixes some 30 ms ahead of the cursor, and a half may last only 40.
        const WinMmFunctions* timer = WinMm();
        if (timer)
            timer->timeBeginPeriod(kTimerPeriodMs);
        while (!exiting_ && VisitPlayers())
            wake_.Wait(kPollMs);
        if (timer)
            timer->timeEndPeriod(kTimerPeriodMs);
    }
}

// True while one plays.
bool Device::VisitPlayers()
{
    const Lock lock{lock_};
    bool playing = false;
    for (Player* player : players_)
        playing |= player->Visit();
    return playing;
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
