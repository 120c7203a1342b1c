#include "foundation/packet/media_frame.h"
#include "streaming/parsers/rtp_m4a_unpack.h"
#include "streaming/parsers/sequence_tracker.h"
#include "streaming/rtsp/frame_parser7k.h"
#include "streaming/rtsp/rtp_packet.h"

namespace korvane {
namespace {

// An entry of an AMR table of contents; without its top bit it is the frame's first byte in the storage format.
constexpr uint8_t kAnotherEntryFollows = 0x80;
constexpr uint8_t kTypeAndQuality = 0x7C;
constexpr uint8_t kGoodFrame = 0x04;
constexpr int kTypeShift = 3;
constexpr uint8_t kNoModeRequest = 0xF0;
constexpr uint8_t kLastSpeechType = 7;
// By frame type: speech, four kinds of comfort noise, three that are not defined, and "no data".
constexpr uint8_t kAmrDataSizes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};
// A G.711 payload is cut into frames of at most this many samples, which the engine decodes at once.
constexpr size_t kMostG711FrameBytes = 1024;

uint8_t TypeOf(uint8_t entry)
{
    return (entry & kTypeAndQuality) >> kTypeShift;
}

bool IsGoodSpeech(uint8_t entry)
{
    return TypeOf(entry) <= kLastSpeechType && (entry & kGoodFrame);
}

// Some cameras send a table that does not describe the payload. All their frames are of one type, which the mode
// request gives or else the first entry.
std::optional<uint8_t> CommonAmrEntry(uint8_t modeRequest, uint8_t firstEntry)
{
    if (modeRequest == kNoModeRequest) {
        const bool isClean = (firstEntry & ~(kAnotherEntryFollows | kTypeAndQuality)) == 0;
        return IsGoodSpeech(firstEntry) && isClean ? std::optional{firstEntry} : std::nullopt;
    }
    const uint8_t type = modeRequest >> 4;
    if (type > kLastSpeechType)
        return std::nullopt;
    return kAnotherEntryFollows | type << kTypeShift | kGoodFrame;
}

class AudioParser final : public FrameParser {
public:
    explicit AudioParser(MediaDataParser& host) : host_{host} {}

    Result Parse(const MediaPacket& delivered) override
    {
        const ReceivedRtp* rtp = delivered.HeaderOf<ReceivedRtp>();
        if (!rtp)
            return kErrNullArgument;
        const ByteView payload = delivered.bytes;
        if (sequence_.Accept(rtp->header.sequence).stale || payload.empty())
            return kOk;
        count_ = 0;
        const Result result = rtp->payloadHasServerHeader ? ParseWithHeader(payload, rtp->serverHeaderBytesInExtension)
                                                          : ParseBare(payload, rtp->capture);
        if (Failed(result))
            host_.DropFrame();
        return result;
    }

private:
    Result ParseBare(ByteView payload, CaptureTime capture)
    {
        FrameHeader info;
        info.seconds = capture.seconds;
        info.milliseconds = capture.milliseconds;
        info.localTime = true;
        if (const auto& aac = host_.AacConfig()) {
            info.sampleRate = aac->clockRate;
            info.channels = static_cast<uint8_t>(aac->clockRate != 0 ? aac->channels : 0);
            return ParseAac(payload, info);
        }
        if (host_.PlainAudioCodec() != CodecId::None)
            return ParseG711(payload, host_.PlainAudioCodec(), info);
        const bool isAmr = host_.AmrConfig().value_or(SdpAmrConfig{}) != SdpAmrConfig{};
        return isAmr ? ParseAmr(payload, info) : kParserErrNotItsType;
    }

    // `bytesInExtension`, where the profile tells it, is how far the DataPacket header reaches.
    Result ParseWithHeader(ByteView payload, uint32_t bytesInExtension)
    {
        const size_t room = bytesInExtension != 0 ? bytesInExtension : payload.size();
        const size_t size = std::min(room, header_.size());
        std::copy_n(payload.begin(), size, header_.begin());
        const std::optional<MediaFrame> parsed =
            ParseMediaFrame(ByteView{header_}.first(size), PacketExtent::HeaderOnly);
        if (!parsed)
            return kParserErrNotItsType;
        FrameHeader info = parsed->header;

        const ByteView audio = payload.subspan(std::max(bytesInExtension, info.headerLength));
        if (!IsAudioCodec(info.codec))
            return kOk;
        if (info.payloadLength > audio.size())
            return kFailed;
        if (info.codec == CodecId::Gamr && !audio.empty())
            return ParseAmr(audio, info);
        if (info.codec == CodecId::Aac && !audio.empty())
            return ParseAac(audio, info);
        const Result result = host_.AppendFrame(audio.first(info.payloadLength));
        return Failed(result) ? result : Flush(info);
    }

    Result ParseAac(ByteView payload, FrameHeader& info)
    {
        TRTPM4AUnpackResult unpacked;
        if (Failed(RTPM4AUnpack_Unpack(payload, sizes_, &unpacked)))
            return kFailed;
        count_ = unpacked.unitCount;
        info.codec = CodecId::Aac;
        info.equalFrameSizes = false;
        const Result result = host_.AppendFrame(unpacked.units);
        return Failed(result) ? result : ComposeAndFlush(info);
    }

    Result ParseAmr(ByteView payload, FrameHeader& info)
    {
        ByteReader in{payload};
        const uint8_t modeRequest = in.U8();
        size_t entries = 0;
        size_t listedSize = 0;
        for (uint8_t entry = kAnotherEntryFollows; entry & kAnotherEntryFollows; ++entries) {
            entry = in.U8();
            listedSize += kAmrDataSizes[TypeOf(entry)];
        }
        if (!in.Ok() || entries > sizes_.size())
            return kFailed;
        const ByteView table = payload.subspan(1, entries);
        const bool tableFits = listedSize == in.Remaining();
        const auto common = tableFits ? std::nullopt : CommonAmrEntry(modeRequest, table[0]);
        if (!tableFits && !common)
            return kFailed;

        for (const uint8_t listed : table) {
            const uint8_t first = common.value_or(listed & kTypeAndQuality);
            const ByteView speech = in.Bytes(kAmrDataSizes[TypeOf(first)]);
            if (!IsGoodSpeech(first))
                continue;
            if (!in.Ok() || Failed(host_.AppendFrame({&first, 1})) || Failed(host_.AppendFrame(speech)))
                return kFailed;
            sizes_[count_++] = static_cast<uint32_t>(1 + speech.size());
        }
        info.codec = CodecId::Samr;
        info.sampleRate = info.channels = 0;
        info.equalFrameSizes =
            std::all_of(sizes_.begin(), sizes_.begin() + count_, [&](uint32_t size) { return size == sizes_[0]; });
        return ComposeAndFlush(info);
    }

    // RFC 3551 section 4.5.14: one byte a sample, as many as the packet holds.
    Result ParseG711(ByteView payload, CodecId codec, FrameHeader& info)
    {
        for (size_t at = 0; at < payload.size() && count_ < sizes_.size(); at += kMostG711FrameBytes) {
            const ByteView frame = payload.subspan(at, std::min(kMostG711FrameBytes, payload.size() - at));
            if (Failed(host_.AppendFrame(frame)))
                return kFailed;
            sizes_[count_++] = static_cast<uint32_t>(frame.size());
        }
        info.codec = codec;
        info.equalFrameSizes = count_ == 1;
        return ComposeAndFlush(info);
    }

    // For the frames that have been appended.
    Result ComposeAndFlush(FrameHeader& info)
    {
        if (count_ == 0)
            return kOk;
        info.frameCount = count_;
        const std::optional<uint32_t> length = ComposeFrameHeader(info, std::span{sizes_}.first(count_), header_);
        if (!length)
            return kFailed;
        info.headerLength = *length;
        return Flush(info);
    }

    Result Flush(const FrameHeader& info)
    {
        const Result result = host_.PrependFrame(ByteView{header_}.first(info.headerLength));
        if (!Failed(result))
            host_.FlushFrame();
        return result;
    }

    MediaDataParser& host_;
    SequenceTracker sequence_;
    std::array<uint8_t, kDataPacketMaxHeaderSize> header_;
    std::array<uint32_t, kDataPacketMaxAudioFrames> sizes_;
    uint32_t count_ = 0;
};

} // namespace

std::unique_ptr<FrameParser> SC_7K_CreateAudioParser(MediaDataParser& host)
{
    return std::make_unique<AudioParser>(host);
}

} // namespace korvane
