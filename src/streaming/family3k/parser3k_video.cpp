// A picture is gathered whole before its header is read, so it makes no difference where the stream was cut.
#include "foundation/bits/bit_reader.h"
#include "foundation/packet/media_frame.h"
#include "streaming/family3k/brevant_wire.h"
#include "streaming/family3k/parser3k.h"
#include "streaming/parsers/sequence_tracker.h"

#include <utility>

namespace korvane {
namespace {

// A code is two zero bytes and a third that tells its kind.
constexpr size_t kCodeZeros = 2;
constexpr uint8_t kEndCode = 0xFC;
constexpr size_t kMaxText = 16;

bool IsCodeByte(uint8_t byte)
{
    constexpr uint8_t kPictureCode = 0x80; // its two low bits belong to the header
    return (byte & ~3) == kPictureCode || byte == kEndCode;
}

struct PictureHeader {
    TOSDateTime date;
    uint8_t temporalReference = 0;
    DigitalIo io;
    FrameType codingType = FrameType::Key;
    std::array<char, kMaxText + 1> text{};
    MotionWindows motion{};
    std::optional<bool> signalLost;
};

// Fields that could be zero are sent as one more, lest they form a start code.
uint16_t ReadPlusOne(BitReader& in, unsigned bits)
{
    return static_cast<uint16_t>(std::max(in.Read(bits), 1u) - 1);
}

void ReadMotionWindow(BitReader& in, MotionWindow& window)
{
    const uint16_t levelPlusOne = ReadPlusOne(in, 7);
    window.present = levelPlusOne != 0;
    if (!window.present)
        return;
    window.level = static_cast<uint8_t>(levelPlusOne - 1);
    for (uint16_t* coordinate : {&window.x, &window.y, &window.width, &window.height})
        *coordinate = ReadPlusOne(in, 9);
}

std::optional<PictureHeader> Parser3K_ParsePictureHeader(ByteView picture)
{
    constexpr uint32_t kStartCodeBits = 22;
    BitReader in{picture, kStartCodeBits};
    const auto field = [&](unsigned bits) { return static_cast<uint16_t>(in.Read(bits)); };
    PictureHeader header{.date = {.year = field(12),
                                  .month = field(4),
                                  .day = field(5),
                                  .hour = field(5),
                                  .minute = ReadPlusOne(in, 6),
                                  .second = ReadPlusOne(in, 6)}};
    header.temporalReference = static_cast<uint8_t>(in.Read(8));
    in.Skip(3);
    header.io.outputs = in.Read(1);
    for (MotionWindow& window : header.motion)
        window.alert = in.Flag();
    header.io.inputs = in.Read(1);
    in.Skip(5 + 3); // unknown, and the source format
    header.codingType = static_cast<FrameType>(in.Read(1));
    in.Skip(4 + 5 + 2); // the quantiser between unknown bits

    for (char& character : header.text) {
        character = static_cast<char>(in.Read(8));
        if (character == '\0')
            break;
    }
    in.Skip(1);
    for (MotionWindow& window : header.motion)
        ReadMotionWindow(in, window);
    if (ReadPlusOne(in, 7) != 0) {
        in.Skip(11);
        header.signalLost = in.Flag();
        in.Skip(24);
    }
    if (!in.Ok() || header.text.back() != '\0')
        return std::nullopt;
    return header;
}

// Picture headers tell whole seconds. Within one, the temporal reference counts periods of 1001/30 ms.
class MillisecondCounter {
public:
    uint32_t Advance(const PictureHeader& header)
    {
        const uint32_t periods = static_cast<uint8_t>(header.temporalReference - temporalReference_);
        milliseconds_ = header.date.second == second_ ? std::min(milliseconds_ + periods * 1001 / 30, 999u) : 0;
        second_ = header.date.second;
        temporalReference_ = header.temporalReference;
        return milliseconds_;
    }

private:
    std::optional<uint16_t> second_;
    uint8_t temporalReference_ = 0;
    uint32_t milliseconds_ = 0;
};

class VideoParser final : public FrameParser {
public:
    explicit VideoParser(MediaDataParser& host) : host_{host} {}

    Result Parse(const MediaPacket& delivered) override
    {
        std::optional<TBrevantPacketInfo> packet;
        if (host_.Type() == ParserType::Video3KPackets) {
            const TBrevantPacketInfo* header = delivered.HeaderOf<TBrevantPacketInfo>();
            if (!header)
                return kErrNullArgument;
            packet = *header;
            const SequenceTracker::Verdict verdict = sequence_.Accept(packet->sequence);
            if (verdict.stale)
                return kOk;
            lostPackets_ += verdict.lost;
        }

        result_ = kOk;
        const ByteView bytes = delivered.bytes;
        size_t taken = 0;
        for (size_t code = FindCodeByte(bytes, 0); code < bytes.size(); code = FindCodeByte(bytes, code + 1)) {
            Append(bytes.subspan(taken, code - taken));
            taken = code;
            if (bytes[code] != kEndCode) {
                BeginPicture(packet);
                continue;
            }
            // An end code leaves its zeros in the picture, and its last byte too when it spans two buffers.
            FinishPicture(bytes.subspan(code, code < kCodeZeros ? 1 : 0));
        }
        Append(bytes.subspan(taken));
        for (const uint8_t byte : bytes.last(std::min(bytes.size(), kCodeZeros)))
            zerosBefore_ = byte == 0 ? std::min(zerosBefore_ + 1, kCodeZeros) : 0;
        return result_;
    }

private:
    // The position of the next code's third byte, from `from` on, or the size.
    size_t FindCodeByte(ByteView bytes, size_t from) const
    {
        if (from == 0) {
            if (!bytes.empty() && zerosBefore_ == kCodeZeros && IsCodeByte(bytes[0]))
                return 0;
            if (bytes.size() > 1 && zerosBefore_ != 0 && bytes[0] == 0 && IsCodeByte(bytes[1]))
                return 1;
        }
        constexpr std::string_view kZeros{"\0\0", kCodeZeros};
        const std::string_view text = AsText(bytes);
        for (size_t zeros = text.find(kZeros, from); zeros != text.npos; zeros = text.find(kZeros, zeros + 1)) {
            if (const size_t third = zeros + kCodeZeros; third < bytes.size() && IsCodeByte(bytes[third]))
                return third;
        }
        return bytes.size();
    }

    // A failure costs the picture under way, and the search goes on.
    bool Check(Result result)
    {
        if (Failed(result))
            result_ = result;
        return !Failed(result);
    }

    void Append(ByteView bytes) { inPicture_ = inPicture_ && Check(host_.AppendFrame(bytes)); }

    // The start code's zeros have gone into the previous picture by now.
    void BeginPicture(const std::optional<TBrevantPacketInfo>& packet)
    {
        if (inPicture_)
            host_.TruncateFrame(host_.Frame().size() - kCodeZeros);
        FinishPicture();
        firstPacket_ = packet;
        inPicture_ = Check(host_.AppendZeros(kCodeZeros));
    }

    // `tail` never counts as part of the header.
    void FinishPicture(ByteView tail = {})
    {
        if (!std::exchange(inPicture_, false))
            return;
        auto header = Parser3K_ParsePictureHeader(host_.Frame());
        if (!header)
            return host_.DropFrame();
        host_.ReportText(header->text.data());
        host_.SetDiDoFromStream(header->io);
        host_.ReportDiDo();
        signalLost_ = header->signalLost.value_or(signalLost_);
        if (Check(host_.AppendFrame(tail)) && PrependHeader(*header))
            host_.FlushFrame(std::exchange(lostPackets_, 0));
    }

    bool PrependHeader(PictureHeader& header)
    {
        std::array<uint8_t, kDataPacketMaxComposedVideoHeaderSize> bytes;
        FrameHeader info;
        info.codec = CodecId::H263;
        info.frameCount = 1;
        info.type = header.codingType;
        info.seconds = firstPacket_ ? firstPacket_->seconds : OSTime_DateToSeconds(&header.date);
        info.milliseconds = firstPacket_ ? firstPacket_->milliseconds : counter_.Advance(header);
        info.localTime = true;
        info.digitalInputs = host_.DiDo().inputs;
        info.digitalOutputs = host_.DiDo().outputs;
        info.motion = header.motion;
        info.trailingFlag = signalLost_;
        const uint32_t size = static_cast<uint32_t>(host_.Frame().size());
        const std::optional<uint32_t> length = ComposeFrameHeader(info, {&size, 1}, bytes);
        return length && Check(host_.PrependFrame({bytes.data(), *length}));
    }

    MediaDataParser& host_;
    SequenceTracker sequence_;
    uint32_t lostPackets_ = 0;
    size_t zerosBefore_ = 0; // that the stream so far ends with, up to those of a code
    bool inPicture_ = false;
    std::optional<TBrevantPacketInfo> firstPacket_;
    MillisecondCounter counter_;
    bool signalLost_ = false;
    Result result_ = kOk; // of the buffer being parsed
};

} // namespace

std::unique_ptr<FrameParser> Parser3K_CreateVideo(MediaDataParser& host)
{
    return std::make_unique<VideoParser>(host);
}

} // namespace korvane
