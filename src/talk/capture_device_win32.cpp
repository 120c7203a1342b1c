#include "talk/capture_device.h"

#include "foundation/os/multimedia_win32.h"
#include "foundation/os/owner.h"

namespace korvane {
namespace {

// Windows wakes its waiting threads every 15.6 ms by default. Talk waits for a few milliseconds at a time: for a half
// whose signal came early, and to pace and send each packet; at that granularity every wait costs up to 15 ms more.
class FineTimer {
public:
    void Hold(bool hold)
    {
        constexpr UINT kPeriodMs = 1;
        const WinMmFunctions* timer = WinMm();
        if (hold && !held_ && timer)
            held_ = timer->timeBeginPeriod(kPeriodMs) == TIMERR_NOERROR;
        else if (!hold && held_)
            held_ = timer->timeEndPeriod(kPeriodMs) != TIMERR_NOERROR;
    }
    ~FineTimer() { Hold(false); }

private:
    bool held_ = false;
};

Result ToResult(HRESULT result)
{
    switch (result) {
    case DSERR_BADFORMAT: return kCaptureErrBadFormat;
    case DSERR_OUTOFMEMORY: return kErrOutOfMemory;
    case DSERR_UNINITIALIZED: return kCaptureErrNotInitialised;
    default: return SUCCEEDED(result) ? kOk : kFailed;
    }
}

class DirectSoundCaptureBuffer final : public CaptureBuffer {
public:
    Result Create(IDirectSoundCapture& device, const WaveFormat& format, uint32_t halfSize)
    {
        WAVEFORMATEX wave{format.tag,
                          format.channels,
                          format.sampleRate,
                          format.bytesPerSecond,
                          format.blockAlign,
                          format.bitsPerSample,
                          0};
        DSCBUFFERDESC description{};
        description.dwSize = sizeof description;
        description.dwBufferBytes = 2 * halfSize;
        description.lpwfxFormat = &wave;
        IDirectSoundCaptureBuffer* buffer = nullptr;
        if (const HRESULT result = device.CreateCaptureBuffer(&description, &buffer, nullptr); FAILED(result))
            return ToResult(result);
        buffer_.reset(buffer);

        void* notify = nullptr;
        if (!halfFilled_ || FAILED(buffer_->QueryInterface(IID_IDirectSoundNotify, &notify)))
            return kFailed;
        const DSBPOSITIONNOTIFY ends[] = {{halfSize - 1, halfFilled_.get()}, {2 * halfSize - 1, halfFilled_.get()}};
        return ToResult(ComPtr<IDirectSoundNotify> { static_cast<IDirectSoundNotify*>(notify) }
                        -> SetNotificationPositions(std::size(ends), ends));
    }

    bool Start() override
    {
        const bool started = SUCCEEDED(buffer_->Start(DSCBSTART_LOOPING));
        fineTimer_.Hold(started);
        return started;
    }
    bool Stop() override
    {
        fineTimer_.Hold(false);
        return SUCCEEDED(buffer_->Stop());
    }
    void Wait(uint32_t timeoutMs) override { WaitForSingleObject(halfFilled_.get(), timeoutMs); }
    void Wake() override { SetEvent(halfFilled_.get()); }

    std::optional<uint32_t> ReadPosition() override
    {
        DWORD capturing = 0;
        DWORD readable = 0;
        if (FAILED(buffer_->GetCurrentPosition(&capturing, &readable)))
            return std::nullopt;
        return readable;
    }

    std::optional<Regions> Lock(uint32_t offset, uint32_t size) override
    {
        void* data[2] = {};
        DWORD sizes[2] = {};
        if (FAILED(buffer_->Lock(offset, size, &data[0], &sizes[0], &data[1], &sizes[1], 0)))
            return std::nullopt;
        return Regions{ByteSpan{static_cast<uint8_t*>(data[0]), sizes[0]},
                       ByteSpan{static_cast<uint8_t*>(data[1]), data[1] ? sizes[1] : 0}};
    }

    bool Unlock(const Regions& regions) override
    {
        return SUCCEEDED(buffer_->Unlock(regions[0].data(), regions[0].size(), regions[1].data(), regions[1].size()));
    }

private:
    // The buffer signals the event for as long as it exists, so it is released first.
    KernelHandle halfFilled_{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    ComPtr<IDirectSoundCaptureBuffer> buffer_;
    FineTimer fineTimer_; // while capturing
};

class DirectSoundCaptureDevice final : public CaptureDevice {
public:
    explicit DirectSoundCaptureDevice(ComPtr<IDirectSoundCapture> device) : device_{std::move(device)} {}

    Result CreateBuffer(const WaveFormat& format, uint32_t halfSize, std::unique_ptr<CaptureBuffer>& buffer) override
    {
        auto created = std::make_unique<DirectSoundCaptureBuffer>();
        const Result result = created->Create(*device_, format, halfSize);
        if (result == kOk)
            buffer = std::move(created);
        return result;
    }

private:
    ComPtr<IDirectSoundCapture> device_;
};

} // namespace

std::unique_ptr<CaptureDevice> OpenDefaultCaptureDevice()
{
    IDirectSoundCapture* device = nullptr;
    const DirectSoundFunctions* directSound = DirectSound();
    if (!directSound || FAILED(directSound->DirectSoundCaptureCreate(nullptr, &device, nullptr)))
        return nullptr;
    return std::make_unique<DirectSoundCaptureDevice>(ComPtr<IDirectSoundCapture>{device});
}

} // namespace korvane
