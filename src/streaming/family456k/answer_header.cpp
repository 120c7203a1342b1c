/*
 * Picks session facts out of an HTTP answer's header by searching its text, without splitting it
 * into lines. A value therefore runs on to the end of the header, and each reader takes only the
 * beginning that it needs.
 */
#include "streaming/family456k/answer_header.h"

#include "foundation/base/text.h"
#include "streaming/client/family_numbers.h"
#include "streaming/client/stream_types.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr size_t kMaxLanguage = 7;

// All the text that follows the first "name:", wherever that stands.
std::optional<std::string_view> TextAfter(std::string_view header, std::string_view name)
{
    // A name not followed by a colon is passed over: for "SID", the text "SIDE: 1" does not match
    // and the search goes on.
    for (size_t at = header.find(name); at != header.npos; at = header.find(name, at + 1)) {
        if (const std::string_view rest = SkipBlanks(header.substr(at + name.size())); rest.starts_with(':'))
            return SkipBlanks(rest.substr(1));
    }
    return std::nullopt;
}

ServerAudioMode AudioModeOf(std::string_view value)
{
    constexpr std::pair<std::string_view, ServerAudioMode> kModes[] = {
        {"Full Duplex", ServerAudioMode::FullDuplex}, {"Half Duplex", ServerAudioMode::HalfDuplex},
        {"Talk Only", ServerAudioMode::TalkOnly},     {"Listen Only", ServerAudioMode::ListenOnly},
        {"None", ServerAudioMode::Disabled},
    };
    // Compares beginnings, because the rest of the header follows the value.
    const auto* found = std::ranges::find_if(kModes, [&](const auto& mode) { return value.starts_with(mode.first); });
    return found != std::end(kModes) ? found->second : ServerAudioMode::NotGiven;
}

} // namespace

std::string_view SC_ReadHttpAnswerHeader(std::string_view header, HttpConnectedSocket& connected)
{
    const auto value = [&](std::string_view name) { return TextAfter(header, name).value_or(""); };
    const auto session = TextAfter(header, "SID");
    // Here -1 stands for an answer that has no SID.
    connected.sessionId = session ? static_cast<int32_t>(LeadingWord32(*session)) : -1;
    connected.audioMode = static_cast<uint32_t>(AudioModeOf(value("Audio Mode")));
    connected.privilege = LeadingWord32(value("Privilege"));
    connected.tunnelled = value("Content-Type").find("application/x-qnmr-tunnelled") != header.npos;
    const std::string_view language = value("Content-Language");
    // "en-US" before a line end gives 5 characters. If no separator is found, the position is npos
    // and the limit of 7 applies.
    return language.substr(0, std::min(language.find_first_of(" \t,;\r\n"), kMaxLanguage));
}

Result SC_OnHttpAnswerHeader(std::string_view header, HHttpClientConn connection, HttpConnectedSocket& connected)
{
    // The callback gets terminated text, which a view into the header is not; hence the copy, with
    // room for the zero.
    char language[kMaxLanguage + 1];
    CopyText(language, SC_ReadHttpAnswerHeader(header, connected));
    return HttpClient_CallHeaderCallback(connection, language);
}

} // namespace korvane
