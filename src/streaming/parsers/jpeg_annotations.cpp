#include "streaming/parsers/jpeg_annotations.h"

#include "foundation/bits/bit_reader.h"
#include "foundation/os/clock.h"

#include <tuple>

namespace korvane {
namespace {

constexpr uint8_t kBaselineFrame = 0xC0;
constexpr uint8_t kStampSegment = 0xE0;
constexpr uint8_t kUserDataSegment = 0xE2;

constexpr size_t kStampSize = 8;
constexpr uint32_t kMsPerPeriodUnit = 15;
constexpr uint32_t kLastMillisecond = 999;
constexpr uint32_t kMotionLevelStep = 6;

bool IsStamp(ByteView payload)
{
    const std::string_view text = AsText(payload);
    return payload.size() >= kStampSize && !text.starts_with("JFIF") && !text.starts_with("JFXX") &&
           !text.starts_with("AVI1");
}

// A date is possible when it comes back from the calendar unchanged.
std::optional<uint32_t> SecondsOf(const TOSDateTime& date)
{
    TOSDateTime back = date;
    const uint32_t seconds = OSTime_DateToSeconds(&back);
    OSTime_SecondsToDate(seconds, &back);
    const auto fields = [](const TOSDateTime& d) {
        return std::tie(d.year, d.month, d.day, d.hour, d.minute, d.second);
    };
    return fields(back) == fields(date) ? std::optional{seconds} : std::nullopt;
}

} // namespace

void JpegAnnotations::BeginPicture()
{
    width_ = height_ = 0;
    stamp_.reset();
    serverHeaderLength_ = 0;
}

void JpegAnnotations::OnSegment(uint8_t marker, ByteView payload)
{
    if (marker == kBaselineFrame)
        OnFrameSize(payload);
    else if (marker == kStampSegment && IsStamp(payload))
        OnStamp(payload);
    else if (marker == kUserDataSegment)
        OnUserData(payload);
}

void JpegAnnotations::OnFrameSize(ByteView payload)
{
    ByteReader in{payload};
    in.Skip(1); // sample precision
    height_ = in.U16BE();
    width_ = in.U16BE();
}

void JpegAnnotations::OnStamp(ByteView payload)
{
    BitReader in{payload};
    const auto field = [&](uint32_t bits) { return static_cast<uint16_t>(in.Read(bits)); };
    const TOSDateTime date{.year = field(12),
                           .month = field(4),
                           .day = field(5),
                           .hour = field(5),
                           .minute = field(6),
                           .second = field(6)};
    const uint32_t period = field(10);
    field(4); // not used

    Stamp stamp{.seconds = SecondsOf(date)};
    DigitalIo io;
    io.inputs = field(2);
    stamp.signalLost = field(1) == 0;
    stamp.motion = field(1) != 0;
    io.outputs = field(2);
    io.inputs |= field(2) << 2;
    stamp.motionLevel = static_cast<uint8_t>((field(4) + 1) * kMotionLevelStep);
    host_.SetDiDoFromStream(io);

    const bool sameSecond = lastSecond_ == date.second;
    milliseconds_ = sameSecond ? std::min(milliseconds_ + kMsPerPeriodUnit * period, kLastMillisecond) : 0;
    lastSecond_ = date.second;
    stamp.milliseconds = milliseconds_;
    stamp_ = stamp;
}

void JpegAnnotations::OnUserData(ByteView payload)
{
    ByteReader in{payload};
    if (const auto mode = MediaDataParser_ReadFieldMode(in))
        host_.Owner().OnFieldMode(*mode);
    TUserDataRecord record;
    if (Failed(UserData_Parse(in.Rest(), &record)))
        return;
    if (record.text)
        host_.ReportText(*record.text);
    host_.Owner().OnConfigData(in.Rest());
    if (record.header)
        TakeServerHeader(*record.header);
}

void JpegAnnotations::TakeServerHeader(ByteView header)
{
    constexpr uint32_t kInputBits = 0xF;
    std::ranges::copy(header, header_.begin());
    const std::optional<MediaFrame> parsed =
        ParseMediaFrame(ByteView{header_}.first(header.size()), PacketExtent::HeaderOnly);
    const bool usable = parsed && IsVideoCodec(parsed->header.codec);
    serverHeaderLength_ = usable ? parsed->header.headerLength : 0;
    if (usable)
        host_.SetDiDoFromStream({parsed->header.digitalInputs & kInputBits, parsed->header.digitalOutputs});
}

std::optional<uint32_t> JpegAnnotations::ComposeHeader(FrameHeader& info)
{
    const Stamp stamp = stamp_.value_or(Stamp{});
    info.localTime = true;
    info.seconds = stamp.seconds.value_or(0);
    info.milliseconds = stamp.milliseconds;
    if (!stamp.seconds)
        OSTime_GetLocalTime(&info.seconds, &info.milliseconds);
    info.digitalInputs = host_.DiDo().inputs;
    info.digitalOutputs = host_.DiDo().outputs;
    info.trailingFlag = stamp.signalLost;
    if (stamp.motion)
        info.motion[0] = {
            .present = true, .alert = true, .level = stamp.motionLevel, .width = width_, .height = height_};

    const uint32_t size = static_cast<uint32_t>(host_.Frame().size());
    return ComposeFrameHeader(info, {&size, 1}, header_);
}

Result JpegAnnotations::PrependHeader()
{
    size_t length = serverHeaderLength_;
    if (length == 0) {
        FrameHeader info;
        info.codec = CodecId::Jpeg;
        info.frameCount = 1;
        const std::optional<uint32_t> composed = ComposeHeader(info);
        if (!composed)
            return kFailed;
        length = *composed;
    }
    return host_.PrependFrame(ByteView{header_}.first(length));
}

} // namespace korvane
