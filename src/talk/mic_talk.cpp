#include "talk/mic_talk.h"

#include <cstring>
#include <utility>
#include <vector>

#include "foundation/os/sync.h"
#include "talk/audio_capture.h"

namespace korvane {
namespace {

constexpr size_t kMaxSessions = 32;
constexpr size_t kPacketBufferSize = 11264;
constexpr int32_t kUnscaled = -1;
constexpr int32_t kFullVolume = 100;

void ScaleSamples(ByteSpan pcm, int32_t volume)
{
    // Single precision on purpose: it lies a little below a hundredth, so that no sample can grow.
    constexpr double kHundredth = static_cast<double>(0.01f);
    for (; pcm.size() >= sizeof(int16_t); pcm = pcm.subspan(sizeof(int16_t))) {
        int16_t sample;
        std::memcpy(&sample, pcm.data(), sizeof sample);
        sample = static_cast<int16_t>(sample * volume * kHundredth);
        std::memcpy(pcm.data(), &sample, sizeof sample);
    }
}

} // namespace

struct TMicTalkManager {
    CritSec lock;
    std::vector<TMicTalkSession*> sessions;
};

struct TMicTalkSession {
    Result Open(const TMicTalkSessionParams& params);
    Result OpenCapture(const MicTalkFormat& format);
    Result SetFormatOption(MicTalkOption option, uint32_t value);
    // Stopping a capture that has ended cannot fail in a way that matters.
    void Stop() { IgnoreResult(AudioCapture_Stop(capture.get())); }
    void OnCaptured(ByteSpan block);
    void EncodeChunk();

    TMicTalkManager* manager = nullptr;
    TMicTalkEncoder encoder;
    uint32_t bitsPerSample = 0;
    MicTalkPacketCallback packetCallback = nullptr;
    void* packetContext = nullptr;
    MicTalkCaptureLostCallback captureLost = nullptr;
    void* captureLostContext = nullptr;
    std::atomic<int32_t> volume{0};

    std::array<int16_t, kMicTalkMaxChunkBytes / sizeof(int16_t)> pcm{};
    size_t pcmBytes = 0;
    std::array<uint8_t, kPacketBufferSize> packet{};

    // Last, so that the capture, whose callback uses the members above, closes first and then its device goes.
    AudioCaptureDeviceOwner device;
    AudioCaptureOwner capture;
};

Result TMicTalkSession::Open(const TMicTalkSessionParams& params)
{
    bitsPerSample = params.bitsPerSample;
    packetCallback = params.packetCallback;
    packetContext = params.packetContext;
    captureLost = params.captureLost;
    captureLostContext = params.captureLostContext;
    const Result created = AudioCapture_Create(device.put(), kAudioCaptureVersion);
    if (created != kOk || OpenCapture(params.format) != kOk)
        return kTalkErrCapture;
    return encoder.SetFormat(params.format);
}

Result TMicTalkSession::OpenCapture(const MicTalkFormat& format)
{
    capture.reset();
    const CaptureCallback onEvent = [](void* self, const CaptureEvent& event) {
        auto& session = *static_cast<TMicTalkSession*>(self);
        if (const auto* sound = std::get_if<CapturedSound>(&event))
            session.OnCaptured(sound->pcm);
        else if (std::holds_alternative<CaptureDeviceLost>(event) && session.captureLost)
            session.captureLost(session.captureLostContext);
    };
    const AudioCaptureParams params{.channels = format.channels,
                                    .sampleRate = format.sampleRate,
                                    .bitsPerSample = bitsPerSample,
                                    .callback = onEvent,
                                    .context = this};
    return AudioCapture_Open(device.get(), capture.put(), params) == kOk ? kOk : kTalkErrCapture;
}

void TMicTalkSession::OnCaptured(ByteSpan block)
{
    if (const int32_t level = volume; level != kUnscaled)
        ScaleSamples(block, level);

    const auto chunk = static_cast<size_t>(encoder.Format().ChunkBytes());
    const ByteSpan waiting{reinterpret_cast<uint8_t*>(pcm.data()), sizeof pcm};
    while (!block.empty()) {
        const size_t taken = std::min(block.size(), waiting.size() - pcmBytes);
        std::memcpy(waiting.data() + pcmBytes, block.data(), taken);
        pcmBytes += taken;
        block = block.subspan(taken);
        while (pcmBytes >= chunk) {
            EncodeChunk();
            pcmBytes -= chunk;
            std::memmove(waiting.data(), waiting.data() + chunk, pcmBytes);
        }
    }
}

// A chunk that cannot be encoded is dropped.
void TMicTalkSession::EncodeChunk()
{
    TMicTalkEncodeIO io{std::span{pcm}.first(pcmBytes / sizeof(int16_t)), packet};
    if (encoder.Encode(io) == kOk)
        // A packet that cannot go is lost; talk goes on with the next.
        IgnoreResult(packetCallback(packetContext, io.frame, encoder.Format().framesPerPacket * 10));
}

Result TMicTalkSession::SetFormatOption(MicTalkOption option, uint32_t value)
{
    MicTalkFormat format = encoder.Format();
    switch (option) {
    case MicTalkOption::Codec:
        format.codec = CodecId::G729A;
        return CodecFromWire(value) == CodecId::G729A ? encoder.SetFormat(format) : kErrBadArgument;
    case MicTalkOption::SampleRate:
    case MicTalkOption::Channels:
        (option == MicTalkOption::SampleRate ? format.sampleRate : format.channels) = value;
        return OpenCapture(format) == kOk ? encoder.SetFormat(format) : kTalkErrCapture;
    case MicTalkOption::FramesPerPacket:
    case MicTalkOption::FrameSize:
        (option == MicTalkOption::FrameSize ? format.frameSize : format.framesPerPacket) = value;
        return encoder.SetFormat(format);
    case MicTalkOption::BitsPerSample: bitsPerSample = value; return OpenCapture(format);
    default: return kErrBadArgument;
    }
}

Result MicTalk_CheckVersion(uint32_t version)
{
    constexpr uint32_t kMajorBits = 0xFF00FF;
    constexpr uint32_t kMinorBits = 0xFF00;
    const bool known = (version & kMajorBits) == (kMicTalkVersion & kMajorBits) &&
                       (version & kMinorBits) <= (kMicTalkVersion & kMinorBits);
    return known ? kOk : kErrBadVersion;
}

Result MicTalk_CreateManager(HMicTalk* manager, uint32_t version)
{
    if (!manager)
        return kErrNullArgument;
    if (MicTalk_CheckVersion(version) != kOk)
        return kErrBadVersion;
    *manager = new (std::nothrow) TMicTalkManager;
    return *manager ? kOk : kTalkErrOutOfMemory;
}

Result MicTalk_ReleaseManager(HMicTalk* manager)
{
    if (!manager || !*manager)
        return kErrNullArgument;
    delete std::exchange(*manager, nullptr);
    return kOk;
}

Result MicTalk_CreateSession(HMicTalk manager, HMicTalkSession* session, const TMicTalkSessionParams& params)
{
    const MicTalkFormat& format = params.format;
    if (!params.packetCallback || format.codec == CodecId::None || format.sampleRate == 0 || format.channels == 0 ||
        format.ChunkBytes() == 0)
        return kErrBadArgument;
    if (!manager || !session)
        return kErrNullArgument;

    const auto create = [&] {
        auto created = std::make_unique<TMicTalkSession>();
        created->manager = manager;
        if (const Result result = created->Open(params); result != kOk)
            return result;
        const Lock lock{manager->lock};
        if (manager->sessions.size() == kMaxSessions)
            return kTalkErrTableFull;
        manager->sessions.push_back(created.get());
        *session = created.release();
        return kOk;
    };
    return CatchOutOfMemory(create, kTalkErrOutOfMemory);
}

Result MicTalk_ReleaseSession(HMicTalkSession* session)
{
    if (!session || !*session)
        return kErrNullArgument;
    {
        TMicTalkManager& manager = *(*session)->manager;
        const Lock lock{manager.lock};
        if (std::erase(manager.sessions, *session) == 0)
            return kTalkErrNotInTable;
    }
    delete std::exchange(*session, nullptr);
    return kOk;
}

void MicTalk_Close(HMicTalk manager)
{
    IgnoreResult(MicTalk_ReleaseManager(&manager));
}

void MicTalk_CloseSession(HMicTalkSession session)
{
    IgnoreResult(MicTalk_ReleaseSession(&session));
}

Result MicTalk_Start(HMicTalkSession session)
{
    if (!session)
        return kErrNullArgument;
    session->volume = kUnscaled;
    return Failed(AudioCapture_Start(session->capture.get())) ? kTalkErrCapture : kOk;
}

Result MicTalk_Stop(HMicTalkSession session)
{
    return session ? (session->Stop(), kOk) : kErrNullArgument;
}

Result MicTalk_SetFormatOption(HMicTalkSession session, MicTalkOption option, uint32_t value)
{
    return session ? session->SetFormatOption(option, value) : kErrNullArgument;
}

Result MicTalk_SetMute(HMicTalkSession session, bool mute)
{
    if (!session)
        return kErrNullArgument;
    session->encoder.SetMute(mute);
    return kOk;
}

Result MicTalk_SetPacketCallback(HMicTalkSession session, MicTalkPacketCallback callback, void* context)
{
    if (!session || !callback)
        return kErrNullArgument;
    session->packetCallback = callback;
    session->packetContext = context;
    return kOk;
}

Result MicTalk_SetCaptureLostCallback(HMicTalkSession session, MicTalkCaptureLostCallback callback, void* context)
{
    if (!session)
        return kErrNullArgument;
    session->captureLost = callback;
    session->captureLostContext = context;
    return kOk;
}

Result MicTalk_SetOption(HMicTalkSession session, MicTalkOption option, uintptr_t value, void* extra)
{
    switch (option) {
    case MicTalkOption::Mute: return MicTalk_SetMute(session, value != 0);
    case MicTalkOption::PacketCallback:
        return MicTalk_SetPacketCallback(session, reinterpret_cast<MicTalkPacketCallback>(value), extra);
    case MicTalkOption::CaptureLostCallback:
        return MicTalk_SetCaptureLostCallback(session, reinterpret_cast<MicTalkCaptureLostCallback>(value), extra);
    default: return MicTalk_SetFormatOption(session, option, static_cast<uint32_t>(value));
    }
}

Result MicTalk_SetVolume(HMicTalkSession session, uint32_t id, int32_t value)
{
    if (!session)
        return kErrNullArgument;
    if (id == kMicTalkVolumeLevel)
        session->volume = std::clamp(value, 0, kFullVolume);
    return kOk;
}

} // namespace korvane
