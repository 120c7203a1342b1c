// A TMX/1.0 conversation with a clock that stands still, which writes down what it sends and reports. Texts have "|"
// in place of CR LF.
#pragma once

#include "foundation/base/text.h"
#include "streaming/family456k/ctrlchwd_state.h"

#include <utility>

namespace korvane::test {

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, as it would match everywhere and the loop would not
// end.
inline std::string Replaced(std::string text, std::string_view from, std::string_view to)
{
    for (size_t at = 0; (at = text.find(from, at)) != text.npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

inline std::string OnWire(const std::string& text)
{
    return Replaced(text, "|", "\r\n");
}

struct ScriptedConversation final : TmxOwner, TmxLink {
    explicit ScriptedConversation(bool tunnelled = false) { talk.Begin(tunnelled); }

    // One byte at a time.
    void Hear(const std::string& message)
    {
        const std::string text = OnWire(message);
        // The length goes first as two bytes, high byte first, and counts the text after "|" has
        // become CR LF: 300 bytes are announced as 1 and 44.
        for (const char byte : std::string{char(text.size() >> 8), char(text.size())} + text)
            talk.Receive(AsBytes({&byte, 1}));
    }
    // Empties the log too, so the next check sees only what came after this one.
    std::string Take() { return std::exchange(log, {}); }

    bool Send(std::string_view message) override { return Note(Replaced(std::string{message}, "\r\n", "|")); }
    uint64_t NowMs() override { return now; }
    PunchResult PunchMediaPorts(uint32_t media, ScMediaPorts ports) override
    {
        Note(Format("<punch %u %u %u>", media, ports.audio, ports.video));
        return PunchResult::Sent;
    }
    // The attempt is noted even when canConnect makes it fail.
    bool OpenMediaConnection(StreamDirection) override { return Note("<connect>") && canConnect; }
    bool HasMediaConnection() override { return connected; }
    bool OnStarted(StreamDirection, const TWyndrelMediaInfo& media) override
    {
        return Note(Format("<started %X %X>", WireValue(media.audio.codec), WireValue(media.video.codec)));
    }
    void OnStopping(StreamDirection) override { Note("<stopping>"); }
    void OnRefused(StreamDirection, TmxStatus status) override { Note(Format("<refused %d>", int(status))); }
    void OnNotice(const ScEvent& event) override { Note(Format("<event %d>", int(CodeOf(event)))); }

    // The constant true lets a callback note its call and report success in one expression.
    bool Note(const std::string& text)
    {
        log += text;
        return true;
    }

    std::string log;
    uint64_t now = 0;
    bool canConnect = true;
    bool connected = false;
    // Comes last, so that the log, the clock and the flags are initialised before the conversation
    // gets its references to this object.
    TmxConversation talk{*this, *this};
};

} // namespace korvane::test
