#include "streaming/parsers/media_data_parser.h"

#include "streaming/parsers/rtp_m4a_unpack.h"

#include <array>

namespace korvane {
namespace {

constexpr size_t kMaxText = 127;
constexpr uint32_t kAllParserDiDoBits = DigitalIo{0xF, 0x3}.Bits();

// RtpOwnHeader is only ever reached from another type, and so has no entry.
std::array<std::atomic<FrameParserFactory>, static_cast<size_t>(ParserType::RtpAac) + 1> factories;

} // namespace

void MediaDataParser_Register(ParserType type, FrameParserFactory factory)
{
    if (const auto index = static_cast<size_t>(type); index < factories.size())
        factories[index] = factory;
}

void MediaDataParser::Reset()
{
    parser_.reset();
    DropFrame();
    amrConfig_.reset();
    aacConfig_.reset();
    plainAudioCodec_ = CodecId::None;
    videoConfig_ = {};
    reportedDiDo_.reset();
    text_.clear();
    SetDiDoFromStream({});
}

Result MediaDataParser::SetType(ParserType type)
{
    const auto index = static_cast<size_t>(type);
    if (index >= factories.size())
        return kErrBadArgument;
    Reset();
    type_ = type;
    return CatchOutOfMemory([&] {
        text_.reserve(kMaxText);
        if (const FrameParserFactory factory = factories[index])
            parser_ = factory(*this);
        return kOk;
    });
}

Result MediaDataParser::Parse(const MediaPacket& packet)
{
    return parser_ ? CatchOutOfMemory([&] { return parser_->Parse(packet); }) : kParserErrNoParser;
}

void MediaDataParser::SetAmrConfig(const SdpAmrConfig& config)
{
    type_ = ParserType::RtpAmr;
    amrConfig_ = config;
}

Result MediaDataParser::SetAacConfig(const SdpAacConfig& config)
{
    type_ = ParserType::RtpAac;
    return CatchOutOfMemory([&] {
        aacConfig_ = config;
        return RTPM4AUnpack_CheckLengths(config.lengths);
    });
}

Result MediaDataParser::DropWith(Result error)
{
    DropFrame();
    return error;
}

Result MediaDataParser::AppendFrame(ByteView bytes)
{
    if (bytes.size() >= kFrameSizeLimit - frame_.Size())
        return DropWith(kParserErrFrameTooLong);
    return frame_.Append(bytes) ? kOk : DropWith(kParserErrNoBuffer);
}

Result MediaDataParser::AppendZeros(size_t count)
{
    if (count >= kFrameSizeLimit - frame_.Size())
        return DropWith(kParserErrFrameTooLong);
    return frame_.AppendZeros(count) ? kOk : DropWith(kParserErrNoBuffer);
}

Result MediaDataParser::PrependFrame(ByteView bytes)
{
    if (bytes.size() >= kFrameSizeLimit - frame_.Size())
        return DropWith(kParserErrFrameTooLong);
    return frame_.Prepend(bytes) ? kOk : DropWith(kParserErrNoBuffer);
}

void MediaDataParser::FlushFrame(uint32_t lostPackets)
{
    owner_.OnFrame(frame_, lostPackets);
    frame_.Clear();
}

void MediaDataParser::DropFrame()
{
    if (frame_.Size() != 0)
        owner_.OnFrameDropped();
    frame_.Clear();
}

void MediaDataParser::SetDiDoFromStream(DigitalIo io)
{
    if (!ownerSuppliesDiDo_)
        SetDiDo(io);
}

void MediaDataParser::ReportDiDo()
{
    const uint32_t bits = diDo_;
    if (reportedDiDo_ != bits)
        owner_.OnDiDo(reportedDiDo_ ? *reportedDiDo_ ^ bits : kAllParserDiDoBits, bits);
    reportedDiDo_ = bits;
}

void MediaDataParser::ReportText(std::string_view text)
{
    text = text.substr(0, std::min(text.find('\0'), kMaxText));
    if (text == text_)
        return;
    text_ = text;
    owner_.OnText(text_);
}

} // namespace korvane
