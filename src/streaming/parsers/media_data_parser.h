// The frame of all media parsers. A connection's receiver owns one MediaDataParser for video and one for audio and
// feeds them what arrives; a family's FrameParser, chosen by the type, cuts those bytes into DataPacket frames and
// gathers each in the MediaDataParser's buffer.
//
// Everything runs on the one thread that receives that kind of media, except the calls marked "any thread".
#pragma once

#include "foundation/base/result.h"
#include "streaming/parsers/frame_buffer.h"
#include "streaming/parsers/media_packet_view.h"
#include "streaming/parsers/user_data.h"
#include "streaming/sdp/sdp_decoder.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace korvane {

inline constexpr Result kParserErrNoBuffer = ResultCode(0x80030100);
inline constexpr Result kParserErrNoParser = ResultCode(0x80030101);
inline constexpr Result kParserErrPacketType = ResultCode(0x80030102);
inline constexpr Result kParserErrFrameTooLong = ResultCode(0x80030103);
inline constexpr Result kParserErrNotItsType = ResultCode(0x80030104);

// Every frame, its header included, is shorter than this.
inline constexpr size_t kFrameSizeLimit = 0x110400;

enum class ParserType : uint32_t {
    Mjpeg = 0,
    Video3KStream = 1, // over HTTP
    Video3KPackets = 2,
    Audio3KG7221 = 3,
    Audio3KG729 = 4,
    Packets456K = 5,
    RtpVideo = 6,
    RtpAmr = 7, // also what 7K audio starts as
    RtpAac = 8,
    RtpOwnHeader = 10,
};

struct DigitalIo {
    uint32_t inputs = 0;
    uint32_t outputs = 0;

    constexpr uint32_t Bits() const { return outputs << 16 | (inputs & 0xFFFF); }
    static constexpr DigitalIo FromBits(uint32_t bits) { return {bits & 0xFFFF, bits >> 16}; }
};

// What a parser reports to. The defaults ignore the report.
class MediaParserOwner {
public:
    // A whole frame, beginning with its DataPacket header; the owner may change it and put bytes in front.
    // The owner corrects the length field of a video frame, and believes that of an audio frame.
    virtual void OnFrame(FrameBuffer& frame, uint32_t lostPackets) = 0;
    virtual void OnFrameDropped() {}
    virtual void OnText(std::string_view /*text*/) {}
    virtual void OnDiDo(uint32_t /*changedBits*/, uint32_t /*bits*/) {}
    virtual void OnFieldMode(FieldMode) {}
    // The user-data block of the frame under way.
    virtual void OnConfigData(ByteView /*block*/) {}

protected:
    ~MediaParserOwner() = default;
};

class MediaDataParser;

// One family's parser and its state. A new one is made for every connected stream.
class FrameParser {
public:
    virtual ~FrameParser() = default;
    // Reads the packet's bytes, and its header where the family's packets have one.
    virtual Result Parse(const MediaPacket& packet) = 0;
};

using FrameParserFactory = std::unique_ptr<FrameParser> (*)(MediaDataParser& host);

// At start-up, once for each type that a parser serves.
void MediaDataParser_Register(ParserType type, FrameParserFactory factory);

class MediaDataParser {
public:
    explicit MediaDataParser(MediaParserOwner& owner) : owner_{owner} {}

    // For the owner.

    // Starts afresh with the parser registered for the type. The three configurations are forgotten.
    Result SetType(ParserType type);
    // Back to having no parser.
    void Reset();
    Result Parse(const MediaPacket& packet);

    // These two also change the type, and keep the parser. An AAC layout that cannot be unpacked gives kFailed.
    void SetAmrConfig(const SdpAmrConfig& config);
    Result SetAacConfig(const SdpAacConfig& config);
    void SetVideoConfig(const SdpVideoConfig& config) { videoConfig_ = config; }
    // The codec of sound that RTP carries as it is, one sample a byte (G.711), when the description names one.
    void SetPlainAudioCodec(CodecId codec) { plainAudioCodec_ = codec; }
    // Any thread.
    void SetOwnerSuppliesDiDo(bool supplies) { ownerSuppliesDiDo_ = supplies; }
    void SetDiDo(DigitalIo io) { diDo_ = io.Bits(); }

    // For the FrameParser.

    MediaParserOwner& Owner() const { return owner_; }
    ParserType Type() const { return type_; }
    const std::optional<SdpAmrConfig>& AmrConfig() const { return amrConfig_; }
    const std::optional<SdpAacConfig>& AacConfig() const { return aacConfig_; }
    CodecId PlainAudioCodec() const { return plainAudioCodec_; }
    // The parser updates this when the stream carries a configuration.
    SdpVideoConfig& VideoConfig() { return videoConfig_; }

    // A failure (kParserErrFrameTooLong, kParserErrNoBuffer) drops the frame under way. A header whose size or
    // contents are known only at the end is best prepended then.
    Result AppendFrame(ByteView bytes);
    Result AppendZeros(size_t count);
    Result PrependFrame(ByteView bytes);
    // The frame so far, valid until the next of the calls above.
    ByteSpan Frame() const { return frame_.Bytes(); }
    void TruncateFrame(size_t size) { frame_.Truncate(size); }
    // Hands the frame to the owner and begins the next.
    void FlushFrame(uint32_t lostPackets = 0);
    void DropFrame();

    bool OwnerSuppliesDiDo() const { return ownerSuppliesDiDo_; }
    // What the next frame's header should carry.
    DigitalIo DiDo() const { return DigitalIo::FromBits(diDo_); }
    // What the stream says; ignored while the owner supplies the values.
    void SetDiDoFromStream(DigitalIo io);
    // These two tell the owner about changes only.
    void ReportDiDo();
    void ReportText(std::string_view text);

private:
    Result DropWith(Result error);

    MediaParserOwner& owner_;
    ParserType type_ = ParserType::Mjpeg;
    std::unique_ptr<FrameParser> parser_;
    FrameBuffer frame_;

    std::optional<SdpAmrConfig> amrConfig_;
    std::optional<SdpAacConfig> aacConfig_;
    CodecId plainAudioCodec_ = CodecId::None;
    SdpVideoConfig videoConfig_;

    std::atomic<bool> ownerSuppliesDiDo_ = false;
    std::atomic<uint32_t> diDo_ = 0;
    std::optional<uint32_t> reportedDiDo_;
    std::string text_;
};

} // namespace korvane
