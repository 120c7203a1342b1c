#include "talk/audio_capture.h"

#include <utility>

#include "foundation/os/thread.h"

namespace korvane {
namespace {

constexpr uint32_t kTimeCritical = 255;
constexpr uint32_t kSmallestHalf = 1024;
constexpr uint32_t kBlocksPerSecond = 8;
constexpr uint32_t kEarlySignalRetryMs = 5;
constexpr int kEarlySignalRetries = 10;
// A device that has gone, unplugged or taken away, signals nothing, or fails each read. Four waits of ten halves each
// without sound, five seconds for talk, tell it from a busy machine.
constexpr uint32_t kHalvesPerIdleWait = 10;
constexpr int kIdleWaitsUntilLost = 4;
constexpr Result kNothingToRead{1};

// Nothing for numbers that make no PCM format.
std::optional<WaveFormat> MakePcmFormat(const AudioCaptureParams& params)
{
    const uint64_t blockAlign = uint64_t{params.channels} * params.bitsPerSample / 8;
    if (params.channels > UINT16_MAX || params.bitsPerSample > UINT16_MAX || blockAlign == 0 ||
        blockAlign > kSmallestHalf || params.sampleRate == 0 || blockAlign * params.sampleRate > UINT32_MAX)
        return std::nullopt;
    return WaveFormat{.channels = static_cast<uint16_t>(params.channels),
                      .sampleRate = params.sampleRate,
                      .bytesPerSecond = static_cast<uint32_t>(blockAlign * params.sampleRate),
                      .blockAlign = static_cast<uint16_t>(blockAlign),
                      .bitsPerSample = static_cast<uint16_t>(params.bitsPerSample)};
}

} // namespace

class TAudioCapture {
public:
    Result Open(CaptureDevice& device, const AudioCaptureParams& params);
    Result Start();
    Result Stop();
    Result Close();

private:
    bool CreatesFileAt(CaptureFileMoment moment) const
    {
        return params_.mode == CaptureMode::File && params_.fileMoment == moment;
    }
    Result OpenFile();
    bool WriteFile(ByteView bytes);
    bool CloseFile();

    void Run();
    Result ReadBuffer();
    void Notify(const CaptureEvent& event) const;

    AudioCaptureParams params_;
    std::string fileName_;
    WaveFormat format_;
    uint32_t halfSize_ = 0;
    uint32_t idleWaitMs_ = 0;
    std::unique_ptr<CaptureBuffer> buffer_;
    bool running_ = false;
    std::atomic<bool> stopping_{false};

    // The capture thread's while it runs, else the owner's.
    uint32_t delivered_ = 0; // offset in the ring
    CWaveFile waveFile_;
    File rawFile_;
    uint32_t fileBytes_ = 0;

    Thread thread_;
};

Result TAudioCapture::Open(CaptureDevice& device, const AudioCaptureParams& params)
{
    const auto format = MakePcmFormat(params);
    if (!format)
        return kCaptureErrBadFormat;
    params_ = params;
    fileName_ = params.fileName ? params.fileName : "";
    format_ = *format;
    halfSize_ = std::max(kSmallestHalf, format_.bytesPerSecond / kBlocksPerSecond);
    halfSize_ -= halfSize_ % format_.blockAlign;
    idleWaitMs_ = static_cast<uint32_t>(uint64_t{kHalvesPerIdleWait} * halfSize_ * 1000 / format_.bytesPerSecond);

    if (const Result result = device.CreateBuffer(format_, halfSize_, buffer_); result != kOk)
        return result;
    return CreatesFileAt(CaptureFileMoment::Open) ? OpenFile() : kOk;
}

Result TAudioCapture::OpenFile()
{
    fileBytes_ = 0;
    const bool opened = params_.fileKind == CaptureFileKind::Wave
                            ? waveFile_.Open(fileName_.c_str(), &format_, WaveMode::Write) == kOk
                            : rawFile_.Open(fileName_, FileMode::Overwrite) == FileStatus::Ok;
    return opened ? kOk : kCaptureErrFileOpen;
}

bool TAudioCapture::WriteFile(ByteView bytes)
{
    const bool written = params_.fileKind == CaptureFileKind::Wave ? waveFile_.Write(bytes) == kOk
                                                                   : rawFile_.Write(bytes) == FileStatus::Ok;
    if (written)
        fileBytes_ += static_cast<uint32_t>(bytes.size());
    return written;
}

bool TAudioCapture::CloseFile()
{
    rawFile_.Close();
    return params_.fileKind != CaptureFileKind::Wave || waveFile_.Close() == kOk;
}

Result TAudioCapture::Start()
{
    if (running_)
        return kCaptureAlreadyRunning;
    const bool ownFile = CreatesFileAt(CaptureFileMoment::EveryStart);
    if (const Result result = ownFile ? OpenFile() : kOk; result != kOk)
        return result;

    stopping_ = false;
    if (buffer_->Start()) {
        // Some drivers resume where they stopped, others begin the ring again.
        const uint32_t position = buffer_->ReadPosition().value_or(0) % (2 * halfSize_);
        delivered_ = position - position % halfSize_;
        running_ = thread_.Start([this] { Run(); }, {.priority = kTimeCritical});
        if (!running_)
            buffer_->Stop();
    }
    if (!running_ && ownFile)
        CloseFile();
    return running_ ? kOk : kFailed;
}

Result TAudioCapture::Stop()
{
    if (!std::exchange(running_, false))
        return kCaptureNotRunning;
    stopping_ = true;
    buffer_->Wake();
    thread_.Join();

    bool succeeded = buffer_->Stop();
    succeeded &= !Failed(ReadBuffer());
    if (CreatesFileAt(CaptureFileMoment::EveryStart))
        succeeded &= CloseFile();
    return succeeded ? kOk : kFailed;
}

Result TAudioCapture::Close()
{
    bool succeeded = !Failed(Stop());
    if (CreatesFileAt(CaptureFileMoment::Open))
        succeeded &= CloseFile();
    return succeeded ? kOk : kFailed;
}

void TAudioCapture::Run()
{
    // A driver may signal a half just before its read position says so. Waiting for the next signal would lose sound.
    int retries = 0;
    int idleWaits = 0;
    while (!stopping_) {
        const bool longWait = retries == 0;
        buffer_->Wait(longWait ? idleWaitMs_ : kEarlySignalRetryMs);
        if (stopping_)
            return;
        const Result result = ReadBuffer();
        if (Failed(result))
            Notify(CaptureReadFailed{});
        if (result == kOk)
            idleWaits = 0;
        else if (longWait && ++idleWaits == kIdleWaitsUntilLost)
            Notify(CaptureDeviceLost{});
        retries = result != kNothingToRead ? 0 : retries > 0 ? retries - 1 : kEarlySignalRetries;
    }
}

Result TAudioCapture::ReadBuffer()
{
    const uint32_t ringSize = 2 * halfSize_;
    const auto position = buffer_->ReadPosition();
    if (!position)
        return kFailed;
    const uint32_t available = (*position % ringSize + ringSize - delivered_) % ringSize;
    const uint32_t size = available - available % halfSize_;
    if (size == 0)
        return kNothingToRead;

    const auto regions = buffer_->Lock(delivered_, size);
    if (!regions)
        return kFailed;
    bool succeeded = true;
    for (const ByteSpan region : *regions) {
        if (region.empty())
            continue;
        if (params_.mode == CaptureMode::File)
            succeeded = succeeded && WriteFile(region);
        else
            Notify(CapturedSound{region});
    }
    delivered_ = (delivered_ + size) % ringSize;
    if (!buffer_->Unlock(*regions) || !succeeded)
        return kFailed;
    Notify(CaptureBlockDone{fileBytes_});
    return kOk;
}

void TAudioCapture::Notify(const CaptureEvent& event) const
{
    if (params_.callback)
        params_.callback(params_.context, event);
}

Result AudioCapture_Create(HAudioCaptureDevice* device, uint32_t version)
{
    constexpr uint32_t kVersionBits = 0xFFFFFF;
    if (!device)
        return kErrNullArgument;
    if ((version & kVersionBits) != kAudioCaptureVersion)
        return kErrBadVersion;
    *device = nullptr;
    return CatchOutOfMemory([&] {
        *device = OpenDefaultCaptureDevice().release();
        return *device ? kOk : kFailed;
    });
}

Result AudioCapture_Release(HAudioCaptureDevice* device)
{
    if (!device || !*device)
        return kErrNullArgument;
    delete std::exchange(*device, nullptr);
    return kOk;
}

Result AudioCapture_Open(HAudioCaptureDevice device, HAudioCapture* capture, const AudioCaptureParams& params)
{
    if (!device || !capture)
        return kErrNullArgument;
    *capture = nullptr;
    if (params.mode == CaptureMode::File &&
        (!params.fileName || params.fileKind == CaptureFileKind::None || params.fileMoment == CaptureFileMoment::None))
        return kErrBadArgument;
    return CatchOutOfMemory([&] {
        auto opened = std::make_unique<TAudioCapture>();
        const Result result = opened->Open(*device, params);
        if (result == kOk)
            *capture = opened.release();
        return result;
    });
}

Result AudioCapture_Start(HAudioCapture capture)
{
    return capture ? CatchOutOfMemory([&] { return capture->Start(); }) : kErrNullArgument;
}

Result AudioCapture_Stop(HAudioCapture capture)
{
    return capture ? capture->Stop() : kErrNullArgument;
}

Result AudioCapture_Close(HAudioCapture* capture)
{
    if (!capture || !*capture)
        return kErrNullArgument;
    return std::unique_ptr<TAudioCapture>
    {
        std::exchange(*capture, nullptr)
        } -> Close();
}

void AudioCapture_ReleaseQuietly(HAudioCaptureDevice device)
{
    IgnoreResult(AudioCapture_Release(&device));
}

void AudioCapture_CloseQuietly(HAudioCapture capture)
{
    IgnoreResult(AudioCapture_Close(&capture));
}

} // namespace korvane
