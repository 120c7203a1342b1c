// Rebuilds frames from 456K packets. A lost packet never stops a picture: zeros take its place, and the number of
// losses travels with the frame.
#include "streaming/family456k/family456k.h"
#include "streaming/family456k/media_packet.h"
#include "streaming/parsers/media_data_parser.h"
#include "streaming/parsers/sequence_tracker.h"

#include <utility>

namespace korvane {
namespace {

// Zeros put after a picture whose last fragment never came, before it is handed on.
constexpr size_t kUnfinishedFramePadding = 64;

class Depacketizer final : public FrameParser {
public:
    explicit Depacketizer(MediaDataParser& host) : host_{host} {}

    Result Parse(const MediaPacket& packet) override
    {
        if (host_.Type() != ParserType::Packets456K)
            return kParserErrNotItsType;
        const Packet5KHeader* header = packet.HeaderOf<Packet5KHeader>();
        if (!header)
            return kErrNullArgument;
        const ByteView payload = packet.bytes;
        if (header->type == Packet5KType::Video)
            return AddVideo(*header, payload);
        // Sound that has strayed among the video packets must not land inside a picture.
        return header->type == Packet5KType::Audio && !InsidePicture() ? AddAudio(*header, payload)
                                                                       : kParserErrPacketType;
    }

private:
    // Audio and video are numbered apart, so each has its own tracker and its own tally of losses.
    // The tally grows with each accepted number and goes back to zero when Flush sends it along
    // with a frame.
    struct Medium {
        SequenceTracker sequence;
        uint32_t lost = 0; // since the last frame

        SequenceTracker::Verdict Accept(uint16_t number)
        {
            const auto verdict = sequence.Accept(number);
            lost += verdict.lost;
            return verdict;
        }
    };

    // Both media build in the host's one frame buffer, so bytes left in it mean a picture that has
    // begun and not ended.
    bool InsidePicture() const { return !host_.Frame().empty(); }
    void Flush(Medium& medium) { host_.FlushFrame(std::exchange(medium.lost, 0)); }

    Result AddAudio(const Packet5KHeader& header, ByteView payload)
    {
        ByteReader frame{payload};
        const uint32_t claimed = frame.U32BE();
        // The sequence number is taken in first, so that even a malformed packet is not counted as
        // lost later. The four bytes of length are only checked here; they stay in the frame that
        // is appended.
        if (audio_.Accept(header.sequence).stale || !frame.Ok() || claimed > frame.Remaining())
            return kOk;
        const Result result = host_.AppendFrame(payload);
        if (result == kOk)
            Flush(audio_);
        return result;
    }

    Result AddVideo(const Packet5KHeader& header, ByteView payload)
    {
        const auto verdict = video_.Accept(header.sequence);
        if (verdict.stale)
            return kOk;
        const bool begins = header.fragment == Fragment5K::Whole || header.fragment == Fragment5K::First;
        const bool ends = header.fragment == Fragment5K::Whole || header.fragment == Fragment5K::Last;
        // An open picture is closed before a new one begins, or the two would run together. The
        // losses just counted leave with the old picture.
        if ((begins || verdict.restart) && InsidePicture() && host_.AppendZeros(kUnfinishedFramePadding) == kOk)
            Flush(video_);

        // Each missing fragment is taken to be of full size: two lost inside a picture make 2 *
        // 1455 = 2910 zeros. With no picture open, one more is added, since a fragment that is not
        // a first one has at least one before it. Ahead of a beginning nothing is filled in.
        const size_t missing = begins ? 0 : verdict.lost + (InsidePicture() ? 0 : 1);
        Result result = missing != 0 ? host_.AppendZeros(missing * k5KMaxPayload) : kOk;
        if (result == kOk)
            result = host_.AppendFrame(payload);
        if (result == kOk && ends)
            Flush(video_);
        return result;
    }

    MediaDataParser& host_;
    Medium audio_;
    Medium video_;
};

} // namespace

void SC_5K_RegisterParser()
{
    MediaDataParser_Register(ParserType::Packets456K, [](MediaDataParser& host) -> std::unique_ptr<FrameParser> {
        return std::make_unique<Depacketizer>(host);
    });
}

} // namespace korvane
