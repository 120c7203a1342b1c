// Names are matched with their case and by their beginning. A faulty header or item never costs the whole message.
#include "foundation/base/trace.h"
#include "streaming/client/family_numbers.h"
#include "streaming/family456k/tmx_codecs.h"
#include "streaming/family456k/tmx_message.h"

namespace korvane {
namespace {

constexpr size_t kMaxNumberText = 30;
constexpr size_t kMaxAlertWord = 7;
constexpr size_t kStatusDigits = 3;

void Complain(const char* what, std::string_view text)
{
    KORVANE_TRACE(MinorWarning, nullptr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
}

// Takes the name, and the blanks and colons behind it, off the front of the text, when it is there.
bool TakeName(std::string_view& text, std::string_view name)
{
    if (!text.starts_with(name))
        return false;
    text.remove_prefix(std::min(text.find_first_not_of(" :\t", name.size()), text.size()));
    return true;
}

// Nothing when the line has no end.
std::optional<std::string_view> NextLine(std::string_view& text)
{
    const size_t end = text.find("\r\n");
    if (end == text.npos) {
        Complain("CRLF not found", text);
        return std::nullopt;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 2);
    return line;
}

struct Assignment {
    std::string_view key;
    std::string_view value;
};

std::optional<Assignment> ParseAssignment(std::string_view text, size_t maxValue)
{
    const size_t sign = text.find('=');
    if (sign == text.npos) {
        Complain("no equal sign", text);
        return std::nullopt;
    }
    const Assignment assignment{SkipBlanks(text.substr(0, sign)), text.substr(sign + 1)};
    if (assignment.value.size() <= maxValue)
        return assignment;
    KORVANE_TRACE(MinorWarning, nullptr, "length too long: %zu\n", assignment.value.size());
    return std::nullopt;
}

bool ReadAudioParameter(std::string_view text, TWyndrelMediaEntry& entry)
{
    const auto parameter = ParseAssignment(text, kMaxNumberText);
    if (!parameter)
        return false;
    // A value with more than digits in it is a damaged one, perhaps with the next item run into it.
    const auto number = ParseNumber<uint32_t>(Trim(parameter->value));
    if (!number) {
        Complain("not a number", parameter->value);
        return false;
    }
    if (parameter->key.starts_with("bitrate"))
        entry.bitRate = *number;
    else if (parameter->key.starts_with("freq"))
        entry.sampleRate = static_cast<uint16_t>(*number);
    else if (parameter->key.starts_with("chno"))
        entry.channels = static_cast<uint16_t>(*number);
    else
        return false;
    return true;
}

std::optional<TWyndrelMediaEntry> ParseMediaItem(std::string_view item)
{
    const std::string_view type = SkipBlanks(TakeUntil(item, '/'));
    const std::string_view subtype = SkipBlanks(TakeUntil(item, ';'));
    const auto* name = std::ranges::find_if(kTmxCodecNames, [&](const TmxCodecName& each) {
        return type.starts_with(each.type) && subtype.starts_with(each.subtype);
    });
    if (name == std::end(kTmxCodecNames))
        return std::nullopt;
    TWyndrelMediaEntry entry{name->codec};
    while (IsAudioCodec(entry.codec) && !SkipBlanks(item).empty()) {
        if (!ReadAudioParameter(TakeUntil(item, ';'), entry))
            return std::nullopt;
    }
    return entry;
}

// Media items are ASCII: a byte that no printable text would hold, or one beyond ASCII, is damage, not a codec or
// parameter of a form that we do not know.
bool CannotBeItems(std::string_view items)
{
    return std::ranges::any_of(items, [](unsigned char c) { return (c < ' ' && c != '\t') || c >= 0x7F; });
}

// Keeps the first item of each medium. `video` is null where no video may be named.
void ReadMediaItems(std::string_view items, TmxMessage& message, TWyndrelMediaEntry& audio, TWyndrelMediaEntry* video)
{
    if (CannotBeItems(items)) {
        Complain("damaged media items", items);
        message.damagedItems = true;
    }
    while (!items.empty()) {
        const auto entry = ParseMediaItem(TakeUntil(items, ','));
        if (!entry) {
            KORVANE_TRACE(MinorWarning, nullptr, "param not match\n");
            message.passedOverItem = true;
        } else if (IsAudioCodec(entry->codec)) {
            if (audio.codec != CodecId::None)
                return KORVANE_TRACE(MinorWarning, nullptr, "duplicate audio media type\n");
            audio = *entry;
        } else if (!video) {
            return KORVANE_TRACE(MinorWarning, nullptr, "submit video not allowed\n");
        } else if (video->codec == CodecId::None) {
            *video = *entry;
        }
    }
}

void OnSession(std::string_view value, TmxMessage& message)
{
    message.session = static_cast<int32_t>(LeadingWord32(value));
}

void OnCSeq(std::string_view value, TmxMessage& message)
{
    message.sequence = static_cast<uint16_t>(LeadingNumber(value));
}

// Only talk is ever accepted, so the reply needs no ChDir.
void OnAccept(std::string_view value, TmxMessage& message)
{
    message.direction = StreamDirection::Upstream;
    ReadMediaItems(value, message, message.talk, nullptr);
}

void OnSubmit(std::string_view value, TmxMessage& message)
{
    ReadMediaItems(value, message, message.audio, &message.video);
}

void OnTransport(std::string_view value, TmxMessage& message)
{
    while (!SkipBlanks(value).empty()) {
        const auto port = ParseAssignment(TakeUntil(value, ','), kMaxNumberText);
        if (!port)
            return;
        const bool audio = port->key.starts_with("aport");
        if (!audio && !port->key.starts_with("vport"))
            return Complain("unknown transport", port->key);
        (audio ? message.ports.audio : message.ports.video) = static_cast<uint16_t>(LeadingNumber(port->value));
    }
}

void OnChDir(std::string_view value, TmxMessage& message)
{
    if (value.starts_with("upstream"))
        message.direction = StreamDirection::Upstream;
    else if (value.starts_with("downstream"))
        message.direction = StreamDirection::Downstream;
    else
        Complain("unknown dir", value);
}

void OnLocation(std::string_view value, TmxMessage& message)
{
    message.location = value;
}

void OnAudioMode(std::string_view value, TmxMessage& message)
{
    constexpr std::pair<std::string_view, ServerAudioMode> kModes[] = {
        {"fullduplex", ServerAudioMode::FullDuplex}, {"halfduplex", ServerAudioMode::HalfDuplex},
        {"talkonly", ServerAudioMode::TalkOnly},     {"listenonly", ServerAudioMode::ListenOnly},
        {"disable", ServerAudioMode::Disabled},
    };
    for (const auto& [name, mode] : kModes) {
        if (value.starts_with(name))
            message.audioMode = mode;
    }
    Complain(message.audioMode ? "audio mode" : "unknown audio mode", value);
}

struct Header {
    std::string_view name;
    void (*read)(std::string_view value, TmxMessage& message);
};

constexpr Header kSetupHeaders[] = {
    {"Session", OnSession}, {"CSeq", OnCSeq}, {"Accept", OnAccept}, {"Submit", OnSubmit}, {"Transport", OnTransport},
};
constexpr Header kAckHeaders[] = {{"Session", OnSession}, {"CSeq", OnCSeq}, {"ChDir", OnChDir}};
constexpr Header kLocationHeaders[] = {{"Location", OnLocation}};
constexpr Header kBroadcastHeaders[] = {{"AudioMode", OnAudioMode}};

struct MessageForm {
    std::string_view name;
    TmxKind kind;
    bool hasStatus = false;
    std::span<const Header> headers = {};
};

constexpr MessageForm kForms[] = {
    {"SETUP_SYN_ACK ", TmxKind::SetupSynAck, true, kSetupHeaders},
    {"MEDIA_CH_ACK ", TmxKind::MediaChannelAck, true, kAckHeaders},
    {"START_STREAM_ACK ", TmxKind::StartStreamAck, true, kAckHeaders},
    {"STOP_STREAM_ACK ", TmxKind::StopStreamAck, true, kAckHeaders},
    {"ALERT_MSG ", TmxKind::Alert},
    {"GET_LOCATION_ACK ", TmxKind::LocationAck, true, kLocationHeaders},
    {"SVR_BROADCAST ", TmxKind::Broadcast, false, kBroadcastHeaders},
    {"VER_NOT_SUPPORT ", TmxKind::VersionRefused},
    {"OPEN ", TmxKind::Open},
};

void ReadHeaders(std::string_view text, std::span<const Header> headers, TmxMessage& message)
{
    for (auto line = NextLine(text); line && !line->empty(); line = NextLine(text)) {
        const auto header = std::ranges::find_if(headers, [&](const Header& h) { return TakeName(*line, h.name); });
        if (header != headers.end())
            header->read(*line, message);
    }
}

AlertInputState InputStateOf(std::string_view word)
{
    constexpr std::pair<std::string_view, AlertInputState> kStates[] = {
        {"on", AlertInputState::On},
        {"off", AlertInputState::Off},
        {"rising", AlertInputState::Rising},
        {"falling", AlertInputState::Falling},
    };
    for (const auto& [name, state] : kStates) {
        if (word.starts_with(name))
            return state;
    }
    return AlertInputState::NotReported;
}

uint8_t MotionValueOf(std::string_view word)
{
    return static_cast<uint8_t>(LeadingNumber(word));
}

// Reads "0=on;3=off" into one value for each source.
template <typename Value, size_t Count>
bool ReadAlertSources(std::string_view parameters, std::array<Value, Count>& values, Value (*valueOf)(std::string_view))
{
    while (!parameters.empty()) {
        const auto parameter = ParseAssignment(TakeUntil(parameters, ';'), kMaxAlertWord);
        if (!parameter || parameter->key.size() > kMaxAlertWord)
            return false;
        const auto source = static_cast<size_t>(LeadingNumber(parameter->key));
        if (source >= Count)
            return false;
        values[source] = valueOf(parameter->value);
    }
    return true;
}

std::optional<TWyndrelAlertInfo> ParseAlert(std::string_view text)
{
    auto items = NextLine(text);
    if (!items || items->empty())
        return std::nullopt;
    TWyndrelAlertInfo alert;
    if (!TakeName(*items, "AlertMsg"))
        return alert;
    while (!items->empty()) {
        std::string_view parameters = TakeUntil(*items, ',');
        const std::string_view name = SkipBlanks(TakeUntil(parameters, ';'));
        bool sound = true;
        if (name.starts_with("di"))
            sound = ReadAlertSources(parameters, alert.inputs, InputStateOf);
        else if (name.starts_with("md"))
            sound = ReadAlertSources(parameters, alert.motion, MotionValueOf);
        else if (name.starts_with("nosignal"))
            alert.noSignal = true;
        else
            break;
        if (!sound)
            return std::nullopt;
    }
    return alert;
}

} // namespace

std::optional<TmxMessage> CtrlChWyndrel_ParseMessage(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    auto start = NextLine(text);
    if (!start)
        return std::nullopt;
    const auto* form = std::ranges::find_if(kForms, [&](const MessageForm& f) { return TakeName(*start, f.name); });
    if (form == std::end(kForms))
        return std::nullopt;
    if (!TakeName(*start, kTmxVersion)) {
        Complain("version incorrect", *start);
        return std::nullopt;
    }

    TmxMessage message{.kind = form->kind};
    if (form->hasStatus)
        message.status = static_cast<TmxStatus>(LeadingNumber(start->substr(0, kStatusDigits)));
    if (form->kind == TmxKind::Alert)
        message.alert = ParseAlert(text);
    else if (!form->headers.empty() && (!form->hasStatus || message.status == TmxStatus::Ok))
        ReadHeaders(text, form->headers, message);
    return message;
}

} // namespace korvane
