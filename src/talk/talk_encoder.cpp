#include "talk/talk_encoder.h"

#include "codecs/audio/g729/g729_encoder.h"
#include "foundation/os/clock.h"
#include "talk/g711_encoder.h"

namespace korvane {

// One row of the talk encoder table.
struct TMicTalkEncoderEntry {
    void* (*initial)(const MicTalkFormat& format); // null on failure
    // Writes the frames behind the header that is already there. `pcm` is null for silence.
    bool (*encodeFrames)(void* codec, const MicTalkFormat& format, const int16_t* pcm, TDataPacketInfo& info,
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

bool EncodeG729Frames(void* codec, const MicTalkFormat& format, const int16_t* pcm, TDataPacketInfo& info,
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
        if (G729Enc_SetOptions(encoder, &buffers) != kOk || G729Enc_OneFrame(encoder, &frame) != kOk ||
            DataPacket_SetFrameSize(&info, i, frame.byteCount) != kOk)
            return false;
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

bool EncodeG711Frame(void* codec, const MicTalkFormat& format, const int16_t* pcm, TDataPacketInfo& info, ByteSpan room)
{
    if (room.size() < format.frameSize)
        return false;
    const TG711EncFrameIO io{pcm, room.data()};
    if (!pcm)
        std::fill_n(room.begin(), format.frameSize, kMuLawSilence);
    else if (G711Enc_OneFrame(static_cast<HG711Enc>(codec), &io) != kOk)
        return false;
    return DataPacket_SetFrameSize(&info, 0, format.frameSize) == kOk;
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
    if (!codec_ || !io.info || io.pcm.size_bytes() < format_.ChunkBytes())
        return kErrBadArgument;

    TDataPacketInfo& info = *io.info;
    info.codec = format_.codec;
    info.equalFrameSizes = entry_->equalFrameSizes;
    info.frameCount = format_.framesPerPacket;
    info.sampleRate = format_.sampleRate;
    info.channels = static_cast<uint8_t>(format_.channels);
    OSTime_GetLocalTime(&info.seconds, &info.milliseconds);
    if (DataPacket_ComposeHeader(&info, io.capacity) != kOk)
        return kFailed;

    const ByteSpan room = ByteSpan{info.packet, io.capacity}.subspan(info.headerLength);
    if (!entry_->encodeFrames(codec_, format_, mute_ ? nullptr : io.pcm.data(), info, room))
        return kFailed;
    io.consumedBytes = static_cast<uint32_t>(format_.ChunkBytes());
    return DataPacket_SetCheckByte(&info);
}

} // namespace korvane
