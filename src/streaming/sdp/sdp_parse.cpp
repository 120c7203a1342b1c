// The lines of a description. Only what an accessor reads is checked and kept; informational lines are passed over.
#include "streaming/sdp/sdp_decoder.h"

#include "foundation/base/text.h"
#include "foundation/file/file.h"

#include <algorithm>
#include <charconv>

namespace korvane {
namespace {

constexpr size_t kMaxSlots = 16;
constexpr size_t kMaxPayloadTypes = 16;
constexpr size_t kMaxName = 32;
constexpr size_t kMaxSessionId = 64;
constexpr size_t kMaxConfigDigits = 2 * TSDPVideoConfig{}.bytes.size();
constexpr std::string_view kInformationalLines = "osiuepbzktr";
constexpr std::string_view kSessionOnlyLines = "vosueptrz"; // RFC 4566 section 5: a medium has none of these
// The kinds of RFC 4566 and those registered since. Any other is a damaged line rather than a section to pass over.
constexpr std::string_view kKnownMediaKinds[] = {"video", "audio", "application", "text", "message", "image"};

constexpr Result kErrLineType = ResultCode(0x80010101);
constexpr Result kErrVersion = ResultCode(0x80010102);
constexpr Result kErrMediaKind = ResultCode(0x80010149);
constexpr Result kErrAttributeName = ResultCode(0x80010156);

struct ConnectionErrors {
    uint32_t networkType, addressType, address, ttl;
};

// The code of each field that can fail, which differs by section.
struct MediaErrors {
    ConnectionErrors connection;
    uint32_t port, transport, format, control, mapPayloadType, encoding, clockRate, channels, fmtpPayloadType;
};

constexpr ConnectionErrors kSessionErrors{0x80010115, 0x80010116, 0x80010117, 0x80010118};
constexpr MediaErrors kVideoErrors{{0x80010119, 0x80010120, 0x80010121, 0x80010122},
                                   0x80010150,
                                   0x80010151,
                                   0x80010152,
                                   0x80010158,
                                   0x80010160,
                                   0x80010161,
                                   0x80010162,
                                   0x80010162,
                                   0x80010192};
constexpr MediaErrors kAudioErrors{{0x80010123, 0x80010124, 0x80010125, 0x80010126},
                                   0x80010153,
                                   0x80010154,
                                   0x80010155,
                                   0x80010159,
                                   0x80010163,
                                   0x80010164,
                                   0x80010165,
                                   0x80010166,
                                   0x80010169};

struct NumericParameter {
    std::string_view key;
    uint32_t error;
    void (*store)(TSDPSlot&, uint32_t);
};

template <uint16_t TAuHeaderLengths::*Field>
void StoreLength(TSDPSlot& slot, uint32_t value)
{
    slot.lengths.*Field = static_cast<uint16_t>(std::min<uint32_t>(value, UINT16_MAX));
}

template <auto Field>
void StoreAmr(TSDPSlot& slot, uint32_t value)
{
    slot.amr.*Field = value;
}

constexpr NumericParameter kNumericParameters[] = {
    {"sizelength", 0x80010175, StoreLength<&TAuHeaderLengths::size>},
    {"indexlength", 0x80010177, StoreLength<&TAuHeaderLengths::index>},
    {"indexdeltalength", 0x80010180, StoreLength<&TAuHeaderLengths::indexDelta>},
    {"deltalength", 0x80010180, StoreLength<&TAuHeaderLengths::indexDelta>},
    {"ctsdeltalength", 0x80010182, StoreLength<&TAuHeaderLengths::ctsDelta>},
    {"dtsdeltalength", 0x80010184, StoreLength<&TAuHeaderLengths::dtsDelta>},
    {"octet-align", 0x80010188, StoreAmr<&TSDPAMRConfig::octetAlign>},
    {"crc", 0x80010189, StoreAmr<&TSDPAMRConfig::crc>},
    {"robust-sorting", 0x80010190, StoreAmr<&TSDPAMRConfig::robustSorting>},
    {"decode_buf", 0x80010191, StoreAmr<&TSDPAMRConfig::decodeBuffer>},
};

std::string_view TakeWord(std::string_view& text)
{
    text = Trim(text);
    return TakeUntil(text, ' ');
}

template <typename Integer>
bool ReadNumber(std::string_view text, Integer& value)
{
    const auto number = ParseNumber<Integer>(Trim(text));
    value = number.value_or(0);
    return number.has_value();
}

// Seconds, also in the form hours:minutes:seconds; 0 for "now" and whatever else is no time.
double ReadSeconds(std::string_view text)
{
    constexpr double kLongestRange = INT32_MAX;
    double total = 0;
    for (text = Trim(text); !text.empty();) {
        const std::string_view part = TakeUntil(text, ':');
        double value = 0;
        std::from_chars(part.data(), part.data() + part.size(), value, std::chars_format::fixed);
        total = total * 60 + value;
    }
    return total >= 0 && total <= kLongestRange ? total : 0;
}

TSDPRange ReadRange(std::string_view value)
{
    TakeUntil(value, '=');
    const double start = ReadSeconds(TakeUntil(value, '-'));
    return {start, ReadSeconds(value)};
}

SdpDirection DirectionNamed(std::string_view name)
{
    constexpr std::pair<std::string_view, SdpDirection> kNames[] = {{"recvonly", SdpDirection::RecvOnly},
                                                                    {"sendrecv", SdpDirection::SendRecv},
                                                                    {"sendonly", SdpDirection::SendOnly},
                                                                    {"inactive", SdpDirection::Inactive}};
    for (const auto& [text, direction] : kNames) {
        if (name == text)
            return direction;
    }
    return SdpDirection::NotGiven;
}

Result ReadConnection(std::string_view value, TSDPConnection& connection, const ConnectionErrors& errors)
{
    if (TakeWord(value).empty())
        return ResultCode(errors.networkType);
    const std::string_view addressType = TakeWord(value);
    if (addressType.empty())
        return ResultCode(errors.addressType);
    connection.address = Trim(TakeUntil(value, '/'));
    if (connection.address.empty())
        return ResultCode(errors.address);
    // Behind an IPv6 address the number counts addresses.
    if (!value.empty() && addressType != "IP6" && !ReadNumber(TakeUntil(value, '/'), connection.ttl))
        return ResultCode(errors.ttl);
    return kOk;
}

Result ReadRtpMap(std::string_view value, TSDPFormat& format, const MediaErrors& errors)
{
    if (!ReadNumber(TakeWord(value), format.payloadType))
        return ResultCode(errors.mapPayloadType);
    format.encoding = Trim(TakeUntil(value, '/')).substr(0, kMaxName);
    if (format.encoding.empty())
        return ResultCode(errors.encoding);
    if (!value.empty() && !ReadNumber(TakeUntil(value, '/'), format.clockRate))
        return ResultCode(errors.clockRate);
    if (!value.empty() && !ReadNumber(value, format.channels))
        return ResultCode(errors.channels);
    return kOk;
}

bool IsUsableConfig(std::string_view digits)
{
    return digits.size() <= kMaxConfigDigits && digits.find_first_not_of("0123456789abcdefABCDEF") == digits.npos;
}

Result ReadFormatParameters(std::string_view value, TSDPSlot& slot, const MediaErrors& errors)
{
    if (!ReadNumber(TakeWord(value), slot.format.payloadType))
        return ResultCode(errors.fmtpPayloadType);
    while (!value.empty()) {
        std::string_view text = TakeUntil(value, ';');
        const bool isBareKey = text.find('=') == text.npos;
        const std::string_view key = Trim(TakeUntil(text, '='));
        text = isBareKey ? "1" : Trim(text);

        if (EqualsNoCase(key, "mode"))
            slot.mode = text.substr(0, kMaxName);
        if (EqualsNoCase(key, "config") && !isBareKey && IsUsableConfig(text))
            slot.config = text;
        for (const NumericParameter& parameter : kNumericParameters) {
            if (!EqualsNoCase(key, parameter.key))
                continue;
            uint32_t number = 0;
            if (!ReadNumber(text, number))
                return ResultCode(parameter.error);
            parameter.store(slot, number);
        }
    }
    return kOk;
}

class LineReader {
public:
    explicit LineReader(TSDPDecoder& decoder) : decoder_{decoder} {}

    Result Read(char type, std::string_view value)
    {
        // Within a medium such a line is one whose letter was damaged, such as the line that opened the next medium.
        if (!inSession_ && kSessionOnlyLines.find(type) != std::string_view::npos)
            return kErrLineType;
        switch (type) {
        case 'v': return Trim(value).empty() ? kErrVersion : kOk;
        case 'm': return StartSection(value);
        case 'c':
            if (media_)
                return ReadConnection(value, media_->connection, errors_->connection);
            return inSession_ ? ReadConnection(value, decoder_.connection, kSessionErrors) : kOk;
        case 'a': return ReadAttribute(value);
        default: return kInformationalLines.find(type) == std::string_view::npos ? kSdpErrUnknownLineType : kOk;
        }
    }

private:
    Result StartSection(std::string_view value)
    {
        inSession_ = false;
        media_ = nullptr;
        const std::string_view kind = TakeWord(value);
        if (kind.empty())
            return kErrMediaKind;
        if (std::ranges::find(kKnownMediaKinds, kind) == std::end(kKnownMediaKinds))
            return kErrLineType;
        TSDPMedia* media = kind == "video" ? &decoder_.video : kind == "audio" ? &decoder_.audio : nullptr;
        if (!media || media->present)
            return kOk;
        media_ = media;
        errors_ = media == &decoder_.video ? &kVideoErrors : &kAudioErrors;
        media->present = true;

        std::string_view ports = TakeWord(value);
        if (!ReadNumber(TakeUntil(ports, '/'), media->port))
            return ResultCode(errors_->port);
        media->transport = TakeWord(value).substr(0, kMaxName);
        if (media->transport.empty())
            return ResultCode(errors_->transport);
        if (Trim(value).empty())
            return ResultCode(errors_->format);
        while (!value.empty() && media->payloadTypes.size() < kMaxPayloadTypes) {
            if (const auto payloadType = ParseNumber<uint32_t>(TakeWord(value)))
                media->payloadTypes.push_back(*payloadType);
        }
        return kOk;
    }

    Result ReadAttribute(std::string_view value)
    {
        const std::string_view name = Trim(TakeUntil(value, ':'));
        if (name.empty())
            return kErrAttributeName;
        // These describe a format of a medium. Before any medium they mean that the line that opened it was damaged.
        if (inSession_ && (name == "rtpmap" || name == "fmtp"))
            return kErrAttributeName;
        if (inSession_)
            ReadSessionAttribute(name, Trim(value));
        return media_ && media_->slots.size() < kMaxSlots ? ReadMediaAttribute(name, Trim(value)) : kOk;
    }

    void ReadSessionAttribute(std::string_view name, std::string_view value)
    {
        if (name == "control")
            decoder_.hasSessionControl = true;
        else if (name == "range")
            decoder_.range = ReadRange(value);
        else if (name == "x-session-id")
            decoder_.sessionId = value.substr(0, kMaxSessionId);
        else if (DirectionNamed(name) != SdpDirection::NotGiven)
            decoder_.direction = DirectionNamed(name);
    }

    Result ReadMediaAttribute(std::string_view name, std::string_view value)
    {
        auto& slots = media_->slots;
        if (name == "rtpmap")
            return ReadRtpMap(value, slots.emplace_back().format, *errors_);
        if (name == "fmtp")
            return ReadFormatParameters(value, slots.emplace_back(), *errors_);
        if (name == "control") {
            if (value.size() > kSdpMaxControlUrl)
                return ResultCode(errors_->control);
            slots.emplace_back().controlUrl = value;
        } else if (name == "range") {
            slots.emplace_back().range = ReadRange(value);
        } else if (DirectionNamed(name) != SdpDirection::NotGiven) {
            slots.emplace_back().direction = DirectionNamed(name);
        }
        return kOk;
    }

    TSDPDecoder& decoder_;
    bool inSession_ = true;
    TSDPMedia* media_ = nullptr; // null in the session section and in sections that are skipped
    const MediaErrors* errors_ = nullptr;
};

// No line of a description holds a control character but the tab (RFC 4566 section 5): a line break or a zero byte
// inside a line means that the text was damaged, perhaps where it hides a section.
bool HasStrayControl(std::string_view line)
{
    return std::ranges::any_of(line, [](unsigned char c) { return (c < ' ' && c != '\t') || c == 0x7F; });
}

Result ReadLines(std::string_view text, TSDPDecoder& decoder)
{
    constexpr char kEndOfText = 'X';
    LineReader reader{decoder};
    while (!text.empty()) {
        const std::string_view line = Trim(TakeLine(text));
        if (line.empty())
            continue;
        if (line.size() < 2 || line[1] != '=' || HasStrayControl(line))
            return kErrLineType;
        if (line[0] == kEndOfText)
            break;
        if (const Result result = reader.Read(line[0], line.substr(2)); result != kOk)
            return result;
    }
    return kOk;
}

} // namespace

Result SDPDecoder_ParseText(std::string_view text, HSDPDecoder decoder)
{
    if (!decoder)
        return kSdpErrNullArgument;
    *decoder = {};
    // Some servers count a terminator into their Content-Length. A zero byte before the end is damage, which the lines
    // refuse: taken for the end, it would hide the sections behind it.
    text = text.substr(0, text.find_last_not_of('\0') + 1);
    if (text.size() > kSdpMaxText)
        return kSdpErrTooLong;
    if (text.size() < 2)
        return kOk;
    return CatchOutOfMemory([&] { return ReadLines(text, *decoder); }, kSdpErrOutOfMemory);
}

Result SDPDecoder_ParseFile(std::string_view argument, HSDPDecoder decoder)
{
    if (!decoder)
        return kFailed;
    const auto parse = [&] {
        std::string contents;
        const FileStatus status = ReadWholeFile(std::string{argument}, contents, kSdpMaxText);
        if (status == FileStatus::TooLarge)
            return kSdpErrTooLong;
        if (status == FileStatus::Ok)
            return SDPDecoder_ParseText(contents, decoder);
        return argument.find('\n') == argument.npos ? kSdpErrNoFileAndNoText : SDPDecoder_ParseText(argument, decoder);
    };
    return CatchOutOfMemory(parse, kSdpErrOutOfMemory);
}

Result SDPDecoder_Parse(std::string_view argument, HSDPDecoder decoder, SdpSource source)
{
    if (Failed(SDPDecoder_Reset(decoder)))
        return kFailed;
    switch (source) {
    case SdpSource::File: return SDPDecoder_ParseFile(argument, decoder);
    case SdpSource::Text: return SDPDecoder_ParseText(argument, decoder);
    }
    return kSdpErrBadMode;
}

} // namespace korvane
