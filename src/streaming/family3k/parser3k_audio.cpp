#include "foundation/packet/media_frame.h"
#include "streaming/family3k/brevant_wire.h"
#include "streaming/family3k/parser3k.h"
#include "streaming/parsers/sequence_tracker.h"

#include <utility>

namespace korvane {
namespace {

constexpr uint32_t kUnitsInFrame = 4;
constexpr uint32_t kMaxCodecFrames = 2 * kUnitsInFrame;
constexpr size_t kMaxHeaderSize = 40;

class AudioParser final : public FrameParser {
public:
    explicit AudioParser(MediaDataParser& host) : host_{host}, isG729_{host.Type() == ParserType::Audio3KG729} {}

    Result Parse(const MediaPacket& delivered) override
    {
        const TBrevantPacketInfo* header = delivered.HeaderOf<TBrevantPacketInfo>();
        if (!header)
            return kErrNullArgument;
        const TBrevantPacketInfo& packet = *header;
        // A repeated or late unit was played already, or its turn has passed: taken again it would sound twice and
        // break the run of units that a frame is made of.
        const SequenceTracker::Verdict verdict = sequence_.Accept(packet.sequence);
        if (verdict.stale)
            return kOk;
        lostPackets_ += verdict.lost;

        const UnitSizes sizes = SizesOf(delivered.bytes);
        const ByteView unit = delivered.bytes.first(sizes[0] + sizes[1]);
        // A frame has one time, and with G.722.1 one size, so only an unbroken run of units can share it.
        const bool follows = packet.sequence == nextSequence_ && !unit.empty() && (isG729_ || unit.size() == sizes_[0]);
        const Result closed = follows ? kOk : FinishFrame();
        nextSequence_ = static_cast<uint16_t>(packet.sequence + 1);
        if (unit.empty() || Failed(closed))
            return closed;

        if (units_ == 0)
            firstPacket_ = packet;
        if (const Result result = host_.AppendFrame(unit); Failed(result)) {
            units_ = 0;
            return result;
        }
        std::copy_n(sizes.begin(), FramesInUnit(), &sizes_[units_ * FramesInUnit()]);
        return ++units_ == kUnitsInFrame ? FinishFrame() : kOk;
    }

private:
    using UnitSizes = std::array<uint32_t, 2>;

    uint32_t FramesInUnit() const { return isG729_ ? 2 : 1; }

    // The sizes of a unit's codec frames; zeros for a unit that has to be dropped.
    UnitSizes SizesOf(ByteView unit) const
    {
        if (isG729_)
            return Brevant_G729FrameSizes(unit).value_or(UnitSizes{});
        return {unit.size() <= kG7221UnitSize ? static_cast<uint32_t>(unit.size()) : 0};
    }

    Result FinishFrame()
    {
        if (units_ == 0)
            return kOk;
        std::array<uint8_t, kMaxHeaderSize> bytes;
        FrameHeader info;
        info.codec = isG729_ ? CodecId::G729A : CodecId::G7221;
        info.frameCount = std::exchange(units_, 0) * FramesInUnit();
        info.equalFrameSizes = !isG729_;
        info.seconds = firstPacket_.seconds;
        info.milliseconds = firstPacket_.milliseconds;
        info.localTime = true;
        info.digitalIoValid = host_.OwnerSuppliesDiDo();
        const DigitalIo io = info.digitalIoValid ? host_.DiDo() : DigitalIo{};
        info.digitalInputs = io.inputs;
        info.digitalOutputs = io.outputs;
        const std::optional<uint32_t> length =
            ComposeFrameHeader(info, std::span{sizes_}.first(std::min<size_t>(info.frameCount, sizes_.size())), bytes);
        if (!length)
            return kFailed;

        const Result result = host_.PrependFrame({bytes.data(), *length});
        if (!Failed(result))
            host_.FlushFrame(std::exchange(lostPackets_, 0));
        return result;
    }

    MediaDataParser& host_;
    const bool isG729_;
    SequenceTracker sequence_;
    uint32_t lostPackets_ = 0;
    uint16_t nextSequence_ = 0;

    // The frame under way.
    uint32_t units_ = 0;
    std::array<uint32_t, kMaxCodecFrames> sizes_{};
    TBrevantPacketInfo firstPacket_;
};

} // namespace

std::unique_ptr<FrameParser> Parser3K_CreateAudio(MediaDataParser& host)
{
    return std::make_unique<AudioParser>(host);
}

} // namespace korvane
