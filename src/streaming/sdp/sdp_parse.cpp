// The lines of a description. Only what an accessor reads is checked and kept; informational lines are passed over.
//
// A camera may describe more than we play: media of other kinds, or of forms that we cannot read, a second medium of a
// kind, lines in odd places. All of that is passed over. Of each kind the first section that can be set up is kept, one
// of a codec that can be played before one of a codec that cannot. A section that holds a format line that cannot be
// read is not kept, and a description fails only when nothing of it is left to play. Printable text never counts as
// damage, bytes that are no text do.
#include "streaming/sdp/sdp_decoder.h"

#include "foundation/base/text.h"
#include "foundation/file/file.h"
#include "foundation/packet/codec_table.h"

#include <algorithm>
#include <charconv>

namespace korvane {
namespace {

// Of the attribute lines of a section that fill slots. Cameras list many formats in front of the control line.
// Simulated camera: --rtsp-style large-description.
constexpr size_t kMaxSlots = 1024;
constexpr size_t kMaxPayloadTypes = 16;
constexpr size_t kMaxName = 32;
constexpr size_t kMaxSessionId = 64;
constexpr size_t kMaxConfigDigits = 2 * SdpVideoConfig{}.bytes.size();

constexpr Result kErrLineType = ResultCode(0x80010101);

// The code of each field that can fail, which differs by section.
struct MediaErrors {
    uint32_t control, mapPayloadType, encoding, clockRate, channels, fmtpPayloadType;
};

constexpr MediaErrors kVideoErrors{0x80010158, 0x80010160, 0x80010161, 0x80010162, 0x80010162, 0x80010192};
constexpr MediaErrors kAudioErrors{0x80010159, 0x80010163, 0x80010164, 0x80010165, 0x80010166, 0x80010169};

struct NumericParameter {
    std::string_view key;
    uint32_t error;
    void (*store)(SdpSlot&, uint32_t);
};

template <uint16_t AuHeaderLengths::*Field>
void StoreLength(SdpSlot& slot, uint32_t value)
{
    slot.lengths.*Field = static_cast<uint16_t>(std::min<uint32_t>(value, UINT16_MAX));
}

template <auto Field>
void StoreAmr(SdpSlot& slot, uint32_t value)
{
    slot.amr.*Field = value;
}

constexpr NumericParameter kNumericParameters[] = {
    {"sizelength", 0x80010175, StoreLength<&AuHeaderLengths::size>},
    {"indexlength", 0x80010177, StoreLength<&AuHeaderLengths::index>},
    {"indexdeltalength", 0x80010180, StoreLength<&AuHeaderLengths::indexDelta>},
    {"deltalength", 0x80010180, StoreLength<&AuHeaderLengths::indexDelta>},
    {"ctsdeltalength", 0x80010182, StoreLength<&AuHeaderLengths::ctsDelta>},
    {"dtsdeltalength", 0x80010184, StoreLength<&AuHeaderLengths::dtsDelta>},
    {"octet-align", 0x80010188, StoreAmr<&SdpAmrConfig::octetAlign>},
    {"crc", 0x80010189, StoreAmr<&SdpAmrConfig::crc>},
    {"robust-sorting", 0x80010190, StoreAmr<&SdpAmrConfig::robustSorting>},
    {"decode_buf", 0x80010191, StoreAmr<&SdpAmrConfig::decodeBuffer>},
};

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

SdpRange ReadRange(std::string_view value)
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

bool ReadConnection(std::string_view value, SdpConnection& connection)
{
    TakeWord(value);
    const std::string_view addressType = TakeWord(value);
    connection.address = Trim(TakeUntil(value, '/'));
    if (addressType.empty() || connection.address.empty())
        return false;
    // Behind an IPv6 address the number counts addresses.
    return value.empty() || addressType == "IP6" || ReadNumber(TakeUntil(value, '/'), connection.ttl);
}

Result ReadRtpMap(std::string_view value, SdpFormat& format, const MediaErrors& errors)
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

Result ReadFormatParameters(std::string_view value, SdpSlot& slot, const MediaErrors& errors)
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

// Encoding names (RFC 4856, RFC 3551) that cameras send for codecs that we do not have; those that we have are in the
// codec table.
constexpr std::string_view kOtherVideoCodecs[] = {"H265", "MP2T"};
constexpr std::string_view kOtherAudioCodecs[] = {"G726-16", "G726-24", "G726-32", "G726-40",  "G722",
                                                  "L16",     "MPA",     "opus",    "MP4A-LATM"};

CodecKind KindOf(bool isVideo)
{
    return isVideo ? CodecKind::Video : CodecKind::Audio;
}

// A codec that is played at a fixed clock may be named at other rates and counts (RFC 3551 section 4.5.14), which
// would be heard at the wrong speed.
bool IsPlayableAt(const CodecRow& codec, const SdpFormat& format)
{
    return codec.rtpClock == 0 ||
           ((format.clockRate == 0 || format.clockRate == codec.rtpClock) && format.channels <= 1);
}

std::optional<CodecId> NamedCodecOf(const SdpFormat& format, bool isVideo)
{
    const CodecRow* codec = FindCodecWhere([&](const CodecRow& row) {
        return row.kind == KindOf(isVideo) && std::ranges::any_of(row.rtpNames, [&](std::string_view name) {
                   return !name.empty() && EqualsNoCase(name, format.encoding);
               });
    });
    if (codec)
        return IsPlayableAt(*codec, format) ? codec->id : CodecId::None;
    const auto others = isVideo ? std::span<const std::string_view>{kOtherVideoCodecs}
                                : std::span<const std::string_view>{kOtherAudioCodecs};
    if (std::ranges::any_of(others, [&](std::string_view name) { return EqualsNoCase(name, format.encoding); }))
        return CodecId::None;
    return std::nullopt;
}

// Static payload types (RFC 3551 section 6) stand for a codec without an rtpmap line.
std::optional<CodecId> StaticCodecOf(uint32_t payloadType, bool isVideo)
{
    const CodecRow* codec = FindCodecWhere([&](const CodecRow& row) {
        return row.kind == KindOf(isVideo) && row.rtpStaticType >= 0 &&
               static_cast<uint32_t>(row.rtpStaticType) == payloadType;
    });
    return codec ? std::optional{codec->id} : std::nullopt;
}

// The codec of a section's first format: by its rtpmap, or else by its static payload type. A camera that maps other
// types than its m= line names is taken at its first rtpmap. The other formats may be DTMF events or comfort noise
// (m=audio 0 RTP/AVP 0 101 with an rtpmap for 101 alone), which say nothing of the sound.
std::optional<CodecId> CodecOf(const SdpMedia& media, bool isVideo)
{
    constexpr uint32_t kNoType = UINT32_MAX; // an m= line names at least one
    const uint32_t first = media.payloadTypes.empty() ? kNoType : media.payloadTypes.front();
    const auto isMapped = [](const SdpSlot& slot) { return !slot.format.encoding.empty(); };
    const auto mapsFirst = [&](const SdpSlot& slot) { return isMapped(slot) && slot.format.payloadType == first; };
    if (const auto mapped = std::ranges::find_if(media.slots, mapsFirst); mapped != media.slots.end())
        return NamedCodecOf(mapped->format, isVideo);

    if (const std::optional<CodecId> typed = StaticCodecOf(first, isVideo))
        return typed;
    if (const auto mapped = std::ranges::find_if(media.slots, isMapped); mapped != media.slots.end())
        return NamedCodecOf(mapped->format, isVideo);
    return std::nullopt;
}

// One media section as it is read, and what it is worth.
struct Section {
    // A section that can be set up but holds a codec that we cannot play still gives the session its other medium.
    enum class Worth { None, Broken, WithoutControl, Unplayable, Usable };

    SdpMedia media;
    const MediaErrors* errors = nullptr;
    Result fault = kOk; // of the first line that could not be read

    Worth Value(CodecSet playableCodecs) const
    {
        if (fault != kOk)
            return Worth::Broken;
        const bool controlled = std::ranges::any_of(media.slots, [](auto& slot) { return !slot.controlUrl.empty(); });
        if (!controlled)
            return Worth::WithoutControl;
        return media.codec && !playableCodecs.Has(*media.codec) ? Worth::Unplayable : Worth::Usable;
    }
};

// The m= line of a video or audio section: nothing when the section is of a form that we cannot use.
std::optional<SdpMedia> ReadMediaLine(std::string_view value)
{
    SdpMedia media{.present = true};
    std::string_view ports = TakeWord(value);
    if (!ReadNumber(TakeUntil(ports, '/'), media.port))
        return std::nullopt;
    media.transport = TakeWord(value).substr(0, kMaxName);
    while (!value.empty() && media.payloadTypes.size() < kMaxPayloadTypes) {
        if (const auto payloadType = ParseNumber<uint32_t>(TakeWord(value)))
            media.payloadTypes.push_back(*payloadType);
    }
    if (media.transport.empty() || media.payloadTypes.empty())
        return std::nullopt;
    return media;
}

class LineReader {
public:
    LineReader(TSDPDecoder& decoder, CodecSet playableCodecs) : decoder_{decoder}, playableCodecs_{playableCodecs} {}

    Result Read(char type, std::string_view value)
    {
        switch (type) {
        case 'm': StartSection(value); return kOk;
        case 'c': ReadConnectionLine(value); return kOk;
        case 'a': ReadAttribute(value); return kOk;
        default: return kOk;
        }
    }

    // Once all lines are read.
    Result Finish()
    {
        EndSection();
        const bool nothingLeft = std::ranges::all_of(kept_, [](auto worth) { return worth == Section::Worth::None; });
        return nothingLeft ? fault_ : kOk;
    }

private:
    void StartSection(std::string_view value)
    {
        EndSection();
        inSession_ = false;
        // Simulated camera: --rtsp-style metadata-medium, unreadable-medium.
        const std::string_view kind = TakeWord(value);
        const bool isVideo = EqualsNoCase(kind, "video");
        if (!isVideo && !EqualsNoCase(kind, "audio"))
            return;
        if (auto media = ReadMediaLine(value))
            section_ = Section{std::move(*media), isVideo ? &kVideoErrors : &kAudioErrors};
    }

    // A section is kept when it is worth more than the one of its kind before it.
    // Simulated camera: --rtsp-style sound-first, second-video, control-less-media, large-description.
    void EndSection()
    {
        if (!section_)
            return;
        const bool isVideo = section_->errors == &kVideoErrors;
        Section::Worth& kept = kept_[isVideo ? 0 : 1];
        section_->media.codec = CodecOf(section_->media, isVideo);
        const Section::Worth worth = section_->Value(playableCodecs_);
        if (worth == Section::Worth::Broken && fault_ == kOk)
            fault_ = section_->fault;
        if (worth > kept && worth != Section::Worth::Broken) {
            kept = worth;
            (isVideo ? decoder_.video : decoder_.audio) = std::move(section_->media);
        }
        section_.reset();
    }

    // An address that cannot be read is left out: only a multicast stream needs one, and fails without it.
    void ReadConnectionLine(std::string_view value)
    {
        SdpConnection connection;
        if ((inSession_ || section_) && ReadConnection(value, connection))
            (section_ ? section_->media.connection : decoder_.connection) = connection;
    }

    void ReadAttribute(std::string_view value)
    {
        const std::string_view name = Trim(TakeUntil(value, ':'));
        if (inSession_)
            ReadSessionAttribute(name, Trim(value));
        else if (section_ && section_->fault == kOk && section_->media.slots.size() < kMaxSlots)
            section_->fault = ReadMediaAttribute(name, Trim(value));
    }

    void ReadSessionAttribute(std::string_view name, std::string_view value)
    {
        if (name == "control") {
            decoder_.hasSessionControl = true;
            // One too long to be sent counts as none: the base stands for the session.
            decoder_.sessionControl = value.size() <= kSdpMaxControlUrl ? value : "";
        } else if (name == "range")
            decoder_.range = ReadRange(value);
        else if (name == "x-session-id")
            decoder_.sessionId = value.substr(0, kMaxSessionId);
        else if (DirectionNamed(name) != SdpDirection::NotGiven)
            decoder_.direction = DirectionNamed(name);
    }

    Result ReadMediaAttribute(std::string_view name, std::string_view value)
    {
        auto& slots = section_->media.slots;
        const MediaErrors& errors = *section_->errors;
        if (name == "rtpmap")
            return ReadRtpMap(value, slots.emplace_back().format, errors);
        if (name == "fmtp")
            return ReadFormatParameters(value, slots.emplace_back(), errors);
        if (name == "control") {
            if (value.size() > kSdpMaxControlUrl)
                return ResultCode(errors.control);
            slots.emplace_back().controlUrl = value;
        } else if (name == "range") {
            slots.emplace_back().range = ReadRange(value);
        } else if (DirectionNamed(name) != SdpDirection::NotGiven) {
            slots.emplace_back().direction = DirectionNamed(name);
        }
        return kOk;
    }

    TSDPDecoder& decoder_;
    const CodecSet playableCodecs_;
    bool inSession_ = true;
    std::optional<Section> section_;       // none in the session part and in sections that are passed over
    std::array<Section::Worth, 2> kept_{}; // of the video and the audio that are kept; Broken is never kept
    Result fault_ = kOk;                   // of the first section that could not be read
};

// No line of a description holds a control character but the tab (RFC 4566 section 5): a line break or a zero byte
// inside a line means that the text was damaged, perhaps where it hides a section.
bool HasStrayControl(std::string_view line)
{
    return std::ranges::any_of(line, [](unsigned char c) { return (c < ' ' && c != '\t') || c == 0x7F; });
}

// RFC 4566 ends a line with CRLF; some cameras end it with a line feed or a carriage return alone.
// Simulated camera: --rtsp-style line-feeds.
std::string_view TakeSdpLine(std::string_view& text)
{
    const size_t end = std::min(text.find_first_of("\r\n"), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    return line;
}

Result ReadLines(std::string_view text, TSDPDecoder& decoder, CodecSet playableCodecs)
{
    constexpr char kEndOfText = 'X';
    LineReader reader{decoder, playableCodecs};
    while (!text.empty()) {
        const std::string_view line = Trim(TakeSdpLine(text));
        if (line.empty())
            continue;
        if (line.size() < 2 || line[1] != '=' || HasStrayControl(line))
            return kErrLineType;
        if (line[0] == kEndOfText)
            break;
        if (const Result result = reader.Read(line[0], line.substr(2)); result != kOk)
            return result;
    }
    return reader.Finish();
}

} // namespace

Result SDPDecoder_ParseText(std::string_view text, HSDPDecoder decoder, CodecSet playableCodecs)
{
    if (!decoder)
        return kSdpErrNullArgument;
    *decoder = {};
    // Some servers count a terminator into their Content-Length. A zero byte before the end is damage, which the lines
    // refuse: taken for the end, it would hide the sections behind it.
    // Simulated camera: --rtsp-style counted-terminator.
    text = text.substr(0, text.find_last_not_of('\0') + 1);
    if (text.size() > kSdpMaxText)
        return kSdpErrTooLong;
    if (text.size() < 2)
        return kOk;
    return CatchOutOfMemory([&] { return ReadLines(text, *decoder, playableCodecs); }, kSdpErrOutOfMemory);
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
