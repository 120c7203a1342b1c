#include "talk/talk_encoder.h"

#include "codecs/audio/g729/g729_encoder.h"
#include "foundation/os/clock.h"
#include "talk/g711_encoder.h"

namespace korvane {

// One row of the talk encoder table.
struct TMicTalkEncoderEntry {
    void* (*initial)(const MicTalkFormat& format); // null on failure
    // Writes the frames into `room`, and their sizes. `pcm` is null for silence.
    bool (*encodeFrames)(void* codec, const MicTalkFormat& format, const int16_t* pcm, std::span<uint32_t> sizes,
                         ByteSpan room);
    void (*release)(void* codec);
    bool equalFrameSizes;
};

namespace {

constexpr uint32_t kG729FrameBytes = kG729FrameSamples * sizeof(int16_t);
constexpr uint8_t kMuLawSilence = 0xFF;

void* OpenG729(const MicTalkFormat& /*format*/)
{
    const TG729EncInitOptions options;
    HG729Enc codec = nullptr;
    return G729Enc_Initial(&codec, &options) == kOk ? codec : nullptr;
}

bool EncodeG729Frames(void* codec, const MicTalkFormat& format, const int16_t* pcm, std::span<uint32_t> sizes,
                      ByteSpan room)
{
    static constexpr int16_t kSilence[kG729FrameSamples] = {};
    const auto encoder = static_cast<HG729Enc>(codec);
    for (uint32_t i = 0; i < format.framesPerPacket; ++i) {
        const TG729EncOptions buffers{.flags = kG729EncFlagInput | kG729EncFlagOutput,
                                      .input = pcm ? pcm + i * kG729FrameSamples : kSilence,
                                      .output = room.data(),
                                      .outputSize = static_cast<uint32_t>(room.size())};
        TG729EncFrameInfo frame;
        if (i >= sizes.size() || G729Enc_SetOptions(encoder, &buffers) != kOk ||
            G729Enc_OneFrame(encoder, &frame) != kOk || frame.byteCount > UINT16_MAX)
            return false;
        sizes[i] = frame.byteCount;
        room = room.subspan(frame.byteCount);
    }
    return true;
}

void ReleaseG729(void* codec)
{
    auto encoder = static_cast<HG729Enc>(codec);
    // Clean-up: nobody is left to hear of a failure.
    IgnoreResult(G729Enc_Release(&encoder));
}

void* OpenG711(const MicTalkFormat& format)
{
    const TG711EncInitOptions options{.samplesPerCall = format.frameSize, .mode = EG711EncMode::MuLaw};
    HG711Enc codec = nullptr;
    return G711Enc_Initial(&codec, &options) == kOk ? codec : nullptr;
}

bool EncodeG711Frame(void* codec, const MicTalkFormat& format, const int16_t* pcm, std::span<uint32_t> sizes,
                     ByteSpan room)
{
    if (room.size() < format.frameSize || sizes.empty() || format.frameSize > UINT16_MAX)
        return false;
    const TG711EncFrameIO io{pcm, room.data()};
    if (!pcm)
        std::fill_n(room.begin(), format.frameSize, kMuLawSilence);
    else if (G711Enc_OneFrame(static_cast<HG711Enc>(codec), &io) != kOk)
        return false;
    sizes[0] = format.frameSize;
    return true;
}

void ReleaseG711(void* codec)
{
    auto encoder = static_cast<HG711Enc>(codec);
    // Clean-up: nobody is left to hear of a failure.
    IgnoreResult(G711Enc_Release(&encoder));
}

constexpr TMicTalkEncoderEntry kG729Entry{OpenG729, EncodeG729Frames, ReleaseG729, false};
constexpr TMicTalkEncoderEntry kG711Entry{OpenG711, EncodeG711Frame, ReleaseG711, true};

std::atomic<const TMicTalkEncoderEntry*> g729Row;
std::atomic<const TMicTalkEncoderEntry*> g711Row;

bool IsEncodable(const MicTalkFormat& format)
{
    const bool framesSuit = (format.codec == CodecId::G729A && format.frameSize == kG729FrameBytes) ||
                            (format.codec == CodecId::G711U && format.framesPerPacket == 1);
    return framesSuit && format.sampleRate != 0 && format.channels != 0 && format.ChunkBytes() != 0 &&
           format.ChunkBytes() <= kMicTalkMaxChunkBytes;
}

} // namespace

Result MicTalk_RegisterG729Encoder()
{
    g729Row = &kG729Entry;
    return kOk;
}

Result MicTalk_RegisterG711Encoder()
{
    g711Row = &kG711Entry;
    return kOk;
}

Result TMicTalkEncoder::SetFormat(const MicTalkFormat& format)
{
    const bool withoutCodec = format.codec == CodecId::None;
    if ((codec_ && format.codec != format_.codec) || (!withoutCodec && !IsEncodable(format)))
        return kErrBadArgument;

    if (!withoutCodec && (!codec_ || format.frameSize != format_.frameSize)) {
        const TMicTalkEncoderEntry* entry = format.codec == CodecId::G729A ? g729Row : g711Row;
        void* const codec = entry ? entry->initial(format) : nullptr;
        if (!codec)
            return kFailed;
        CloseCodec();
        entry_ = entry;
        codec_ = codec;
    }
    format_ = format;
    return kOk;
}

void TMicTalkEncoder::CloseCodec()
{
    if (codec_)
        entry_->release(codec_);
    codec_ = nullptr;
}

Result TMicTalkEncoder::Encode(TMicTalkEncodeIO& io)
{
    io.consumedBytes = 0;
    if (!codec_ || !io.room.data() || io.pcm.size_bytes() < format_.ChunkBytes())
        return kErrBadArgument;

    FrameHeader header;
    header.codec = format_.codec;
    header.equalFrameSizes = entry_->equalFrameSizes;
    header.frameCount = format_.framesPerPacket;
    header.sampleRate = format_.sampleRate;
    header.channels = static_cast<uint8_t>(format_.channels);
    OSTime_GetLocalTime(&header.seconds, &header.milliseconds);
    header.headerLength = ComposedFrameHeaderLength(header);
    if (header.headerLength == 0 || header.headerLength > io.room.size())
        return kFailed;

    // The frames go behind the header, which is written once their sizes are known.
    std::array<uint32_t, kDataPacketMaxAudioFrames> sizes{};
    const std::span<uint32_t> frameSizes = std::span{sizes}.first(std::min<size_t>(header.frameCount, sizes.size()));
    if (!entry_->encodeFrames(codec_, format_, mute_ ? nullptr : io.pcm.data(), frameSizes,
                              io.room.subspan(header.headerLength)) ||
        !ComposeFrameHeader(header, frameSizes, io.room))
        return kFailed;
    for (const uint32_t size : frameSizes)
        header.payloadLength += size;
    const ByteSpan packet = io.room.first(static_cast<size_t>(header.PacketSize()));
    SetFrameCheckByte(packet, header);
    io.frame = {header, packet};
    io.consumedBytes = static_cast<uint32_t>(format_.ChunkBytes());
    return kOk;
}

} // namespace korvane
