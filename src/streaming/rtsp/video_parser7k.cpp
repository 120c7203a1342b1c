/*
 * Joins the payloads of RTP packets into whole video pictures in the host's frame buffer and
 * passes each finished picture on. A packet first goes through the sequence tracker, then opens,
 * extends or closes the one open picture; the RTP timestamp tells which packets belong together. A
 * picture that came without a server header gets the kept MPEG-4 configuration, where needed, and
 * a composed frame header, so that both kinds go through the same header parse before the flush.
 * The configuration lives in the host, while the last field mode and whether the configuration
 * still has to be sent are kept here from picture to picture.
 */
#include "foundation/base/trace.h"
#include "foundation/packet/media_frame.h"
#include "streaming/parsers/sequence_tracker.h"
#include "streaming/parsers/video_header_reader.h"
#include "streaming/rtsp/frame_parser7k.h"
#include "streaming/rtsp/rtp_packet.h"

namespace korvane {
namespace {

using namespace std::string_view_literals;

// The sv suffix is needed: the view then has all three bytes, where a plain C string would end at
// the first zero.
constexpr std::string_view kStartCodePrefix = "\0\0\1"sv;
constexpr size_t kStartCodeSize = 4;
constexpr uint8_t kFirstLayerCode = 0x20;
constexpr uint8_t kLastLayerCode = 0x2F;
constexpr uint8_t kSequenceCode = 0xB0;
constexpr uint8_t kUserDataCode = 0xB2;
constexpr uint8_t kGroupCode = 0xB3;
constexpr uint8_t kObjectCode = 0xB5;
constexpr uint8_t kPlaneCode = 0xB6;

// The offset of the first start code for whose last byte the condition holds.
template <typename Condition>
std::optional<size_t> FindStartCode(ByteView bytes, Condition condition, size_t from = 0)
{
    const std::string_view text = AsText(bytes);
    // A prefix at the very end has no fourth byte to test, so the search stops there. For 00 00 01
    // B0 00 00 01 B6 the condition sees B0 at offset 0, then B6 at offset 4.
    for (size_t at = text.find(kStartCodePrefix, from); at != text.npos && at + kStartCodeSize <= text.size();
         at = text.find(kStartCodePrefix, at + kStartCodePrefix.size())) {
        if (condition(bytes[at + kStartCodePrefix.size()]))
            return at;
    }
    return std::nullopt;
}

bool BeginsWithConfig(ByteView bytes)
{
    // Cut to four bytes, the search can match at offset 0 alone; a configuration further on does
    // not count.
    return FindStartCode(bytes.first(std::min(bytes.size(), kStartCodeSize)),
                         [](uint8_t code) { return code == kSequenceCode || code == kObjectCode; })
        .has_value();
}

bool HasLayer(ByteView config)
{
    return FindStartCode(config, [](uint8_t code) { return code >= kFirstLayerCode && code <= kLastLayerCode; })
        .has_value();
}

class VideoParser final : public FrameParser {
public:
    explicit VideoParser(MediaDataParser& host) : host_{host} {}

    Result Parse(const MediaPacket& packet) override
    {
        const ReceivedRtp* rtp = packet.HeaderOf<ReceivedRtp>();
        return rtp ? SC_7K_ParseVideo(*rtp, packet.bytes) : kErrNullArgument;
    }

private:
    // The packet that opens a picture fixes these values; later packets change tooLong alone. The
    // bytes themselves are in the host's frame buffer.
    struct OpenPicture {
        uint32_t timestamp;
        CaptureTime capture;
        bool hasServerHeader;
        bool tooLong = false;
    };

    Result SC_7K_ParseVideo(const ReceivedRtp& packet, ByteView payload)
    {
        const RtpHeader& rtp = packet.header;
        const SequenceTracker::Verdict verdict = sequence_.Accept(rtp.sequence);
        if (verdict.stale)
            return kOk;
        // A picture goes on across a lost packet: what follows it is predicted from it, and decodes closer to the
        // undamaged pictures than when predicted from the picture before.
        if (verdict.restart) {
            host_.DropFrame();
            picture_.reset();
        }
        // The packet with the marker may be lost; a new timestamp then closes the old picture
        // before this packet opens the next.
        if (picture_ && picture_->timestamp != rtp.timestamp)
            SC_7K_FinishVideoFrame();
        if (!picture_) {
            // With no picture open, packets from the middle of one are skipped with kOk until one
            // can begin a picture.
            if (!packet.payloadHasServerHeader && !CanBeginPicture(payload))
                return kOk;
            picture_ = {rtp.timestamp, packet.capture, packet.payloadHasServerHeader};
        }

        // A refused picture stays open, so that the rest of its packets end here instead of
        // opening a new one. Even its marker is not looked at: a packet with another timestamp, or
        // a restart, ends it.
        if (picture_->tooLong)
            return kParserErrFrameTooLong;
        if (const Result result = host_.AppendFrame(payload); Failed(result)) {
            picture_->tooLong = true;
            return result;
        }
        if (rtp.marker)
            SC_7K_FinishVideoFrame();
        return kOk;
    }

    bool CanBeginPicture(ByteView payload) const
    {
        // The mask keeps the upper 22 of the 24 bits: 00 00 82 gives 0x000080 and matches, 00 00
        // 84 gives 0x000084 and does not.
        constexpr uint32_t kShortHeaderMask = 0xFFFFFC;
        constexpr uint32_t kShortHeaderStart = 0x000080;
        if (AsText(payload).starts_with(kStartCodePrefix))
            return true;
        // In a stream with a layer header these bits are a resynchronisation marker in the middle of a picture.
        return (ByteReader{payload}.U24BE() & kShortHeaderMask) == kShortHeaderStart &&
               !HasLayer(host_.VideoConfig().View());
    }

    void SC_7K_FinishVideoFrame()
    {
        // Needs an open picture. It is copied and closed first, so that no way out of here leaves
        // it open.
        const OpenPicture picture = *picture_;
        picture_.reset();
        if (picture.tooLong || (!picture.hasServerHeader && !CompleteBarePicture(picture.capture)))
            return host_.DropFrame();

        // Taken after the completion above, which puts bytes in front of the frame.
        const ByteSpan frame = host_.Frame();
        const std::optional<MediaFrame> parsed = ParseMediaFrame(ByteView{frame}, PacketExtent::HeaderOnly);
        if (!parsed)
            KORVANE_TRACE(Warning, nullptr, "DataPacket_Parse fail: %x\n", static_cast<unsigned>(kFailed));
        if (!parsed || IsAudioCodec(parsed->header.codec))
            return host_.DropFrame();
        if (parsed->header.codec == CodecId::Mpeg4)
            SC_7K_ScanFieldMode(frame.subspan(parsed->header.headerLength));
        host_.FlushFrame();
    }

    // Puts the configuration, where it is needed, and a header in front. False for a frame that is no use.
    bool CompleteBarePicture(CaptureTime capture)
    {
        bool hasConfig = BeginsWithConfig(host_.Frame());
        if (hasConfig && !LearnConfig(host_.Frame()))
            return false;
        // Adds the configuration at most once, even when it is both new and wanted for an intra
        // picture, and not at all when the frame brought its own.
        const auto addConfig = [&] {
            hasConfig = hasConfig || !Failed(host_.PrependFrame(host_.VideoConfig().View()));
            return hasConfig;
        };

        VideoFrameType type{};
        // A new configuration goes in before the type is read, whatever the type turns out to be;
        // one already sent is repeated in front of intra pictures alone. A failure here leaves
        // configIsNew_ as it was, so the next picture tries again.
        if ((configIsNew_ && !addConfig()) || Failed(reader_.GetFrameType(host_.Frame(), &type)) ||
            (type == VideoFrameType::Intra && !addConfig()))
            return false;
        configIsNew_ = false;
        return PrependHeader(type, capture);
    }

    // False when no picture follows the configuration.
    bool LearnConfig(ByteView frame)
    {
        // The configuration ends where the first group or plane begins: with B0 at offset 0, a
        // layer at 20 and B6 at 40, it is the first 40 bytes.
        const auto end = FindStartCode(frame, [](uint8_t code) { return code == kPlaneCode || code == kGroupCode; });
        const ByteView config = frame.first(end.value_or(frame.size()));
        SdpVideoConfig& kept = host_.VideoConfig();
        // A configuration above 100 bytes is not kept, and one equal to the kept bytes does not
        // count as new.
        if (config.size() <= kept.bytes.size() && !std::ranges::equal(config, kept.View())) {
            std::ranges::copy(config, kept.bytes.begin());
            kept.length = static_cast<uint32_t>(config.size());
            configIsNew_ = true;
        }
        // A frame refused here has still been learnt from: a configuration that came alone is put
        // in front of the picture that follows.
        return end || !HasLayer(config);
    }

    bool PrependHeader(VideoFrameType type, CaptureTime capture)
    {
        std::array<uint8_t, kDataPacketMaxComposedVideoHeaderSize> bytes;
        FrameHeader header;
        header.codec = CodecId::Mpeg4;
        header.frameCount = 1;
        header.type = type == VideoFrameType::Intra       ? FrameType::Key
                      : type == VideoFrameType::Predicted ? FrameType::Predicted
                                                          : FrameType::Other;
        header.seconds = capture.seconds;
        header.milliseconds = capture.milliseconds;
        header.localTime = true;
        // Counted after the configuration went in, so the size covers it and the picture, but not
        // the header composed here.
        const uint32_t size = static_cast<uint32_t>(host_.Frame().size());
        const std::optional<uint32_t> length = ComposeFrameHeader(header, {&size, 1}, bytes);
        return length && !Failed(host_.PrependFrame(ByteView{bytes}.first(*length)));
    }

    void SC_7K_ScanFieldMode(ByteView picture)
    {
        std::optional<FieldMode> mode;
        const auto isUserDataOrPlane = [](uint8_t code) { return code == kUserDataCode || code == kPlaneCode; };
        // Ends at the first mode found or at the first plane code, so user data behind that code
        // is not read.
        for (auto at = FindStartCode(picture, isUserDataOrPlane);
             !mode && at && picture[*at + kStartCodePrefix.size()] == kUserDataCode;
             at = FindStartCode(picture, isUserDataOrPlane, *at + kStartCodeSize)) {
            ByteReader userData{picture.subspan(*at + kStartCodeSize)};
            mode = MediaDataParser_ReadFieldMode(userData);
        }
        // Only some pictures repeat the name.
        fieldMode_ = mode.value_or(fieldMode_);
        host_.Owner().OnFieldMode(fieldMode_);
    }

    MediaDataParser& host_;
    SequenceTracker sequence_;
    VideoHeaderReader reader_;
    std::optional<OpenPicture> picture_;
    bool configIsNew_ = true; // no frame has carried the kept configuration yet
    FieldMode fieldMode_;
};

} // namespace

std::unique_ptr<FrameParser> SC_7K_CreateVideoParser(MediaDataParser& host)
{
    return std::make_unique<VideoParser>(host);
}

} // namespace korvane
