// The encoder object of a talk session, which turns one chunk of PCM into one DataPacket, and the table through
// which it reaches its codec. Only the mute flag may change while another thread encodes.
#pragma once

#include <atomic>
#include <span>

#include "foundation/packet/media_frame.h"

namespace korvane {

inline constexpr uint32_t kMicTalkMaxChunkBytes = 10240;

struct MicTalkFormat {
    // Bytes of PCM that make one packet.
    uint64_t ChunkBytes() const { return uint64_t{framesPerPacket} * frameSize * (codec == CodecId::G711U ? 2 : 1); }

    CodecId codec = CodecId::None; // CodecId::G729A or CodecId::G711U
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t framesPerPacket = 0; // G.711: always 1
    uint32_t frameSize = 0;       // G.729A: bytes of PCM, always 160; G.711: samples
};

struct TMicTalkEncodeIO {
    std::span<const int16_t> pcm;
    ByteSpan room;    // for the packet
    MediaFrame frame; // the packet, in `room`
    uint32_t consumedBytes = 0;
};

struct TMicTalkEncoderEntry;

// They fill the table, and may be repeated. A codec that is not registered cannot be opened.
Result MicTalk_RegisterG729Encoder();
Result MicTalk_RegisterG711Encoder();

class TMicTalkEncoder {
public:
    TMicTalkEncoder() = default;
    TMicTalkEncoder(const TMicTalkEncoder&) = delete;
    TMicTalkEncoder& operator=(const TMicTalkEncoder&) = delete;
    ~TMicTalkEncoder() { CloseCodec(); }

    // Opens the codec when the format names one, and again when its frames change. A format that the codec cannot
    // take (kErrBadArgument) or a codec that does not open (kFailed) changes nothing.
    Result SetFormat(const MicTalkFormat& format);
    const MicTalkFormat& Format() const { return format_; }
    void SetMute(bool mute) { mute_ = mute; }

    // kErrBadArgument with less than a chunk of PCM, kFailed when the codec fails.
    Result Encode(TMicTalkEncodeIO& io);

private:
    void CloseCodec();

    MicTalkFormat format_;
    std::atomic<bool> mute_{false};
    const TMicTalkEncoderEntry* entry_ = nullptr;
    void* codec_ = nullptr;
};

} // namespace korvane
