// The odd blanks and trailing commas are what the servers expect.
#include "foundation/base/text.h"
#include "foundation/digest/base64.h"
#include "streaming/family456k/tmx_codecs.h"
#include "streaming/family456k/tmx_message.h"

namespace korvane {
namespace {

constexpr int kAlertSources = 4;

std::string Request(std::string_view method, const std::string& headers = {})
{
    return std::string{method}.append(" ").append(kTmxVersion).append(" \r\n").append(headers).append("\r\n");
}

std::string SetupAck(TmxStatus status, const std::string& headers = {})
{
    return Format("SETUP_ACK  %s  %d\r\n%s\r\n", kTmxVersion.data(), static_cast<int>(status), headers.c_str());
}

std::string SessionLines(int32_t session, uint16_t sequence)
{
    return Format("Session: %d\r\nCSeq: %d\r\n", session, sequence);
}

std::string DirectionLine(StreamDirection direction)
{
    return direction == StreamDirection::Downstream ? "ChDir: downstream\r\n" : "ChDir: upstream\r\n";
}

std::string Parameter(const char* name, uint32_t value)
{
    return value != 0 ? Format(";%s=%u", name, value) : std::string{};
}

// Codecs that the protocol has no name for are left out.
std::string MediaItems(std::span<const TWyndrelMediaEntry> entries)
{
    std::string items;
    for (const TWyndrelMediaEntry& entry : entries) {
        const auto* name = std::ranges::find(kTmxCodecNames, entry.codec, &TmxCodecName::codec);
        if (name == std::end(kTmxCodecNames))
            continue;
        items.append(name->type).append("/").append(name->subtype);
        if (IsAudioCodec(entry.codec))
            items += Parameter("bitrate", entry.bitRate) + Parameter("freq", entry.sampleRate) +
                     Parameter("chno", entry.channels);
        items += ',';
    }
    return items;
}

std::string DownstreamLines(const TmxOffer& offer)
{
    constexpr const char* kChannels[] = {"none", "aonly", "vonly", "avboth"};
    const uint32_t media = offer.media & kMediaBoth;
    std::string lines = Format("ChNo: %s\r\n", kChannels[media]);
    if (media != 0) {
        lines += "Accept: ";
        if (media & kMediaAudio)
            lines += MediaItems(offer.audio);
        if (media & kMediaVideo)
            lines += MediaItems(offer.video);
        lines += "\r\n";
    }
    return lines + (offer.udp ? "Transport: UDP\r\n" : "Transport: HTTP\r\n");
}

std::string AlertItem(std::string name, std::optional<uint8_t> mask)
{
    if (!mask)
        return {};
    if (*mask == 0)
        name += ";all";
    for (int source = 0; source < kAlertSources; ++source) {
        if (*mask >> source & 1)
            name += Format(";%d", source);
    }
    return name + ',';
}

} // namespace

std::string CtrlChWyndrel_ComposeSetup(StreamDirection direction, uint16_t sequence, const TmxOffer& offer)
{
    const std::string media = direction == StreamDirection::Downstream ? DownstreamLines(offer)
                                                                       : "Submit: " + MediaItems(offer.audio) + "\r\n";
    return Request("SETUP", Format("CSeq: %d\r\n", sequence) + DirectionLine(direction) + media);
}

std::string CtrlChWyndrel_ComposeSetupAck(int32_t session, uint16_t sequence, const TWyndrelMediaEntry& chosen)
{
    return SetupAck(TmxStatus::Ok, SessionLines(session, sequence) + "Submit: " + MediaItems({&chosen, 1}) + "\r\n");
}

std::string CtrlChWyndrel_ComposeSetupRefusal(TmxStatus status)
{
    return SetupAck(status);
}

std::string CtrlChWyndrel_ComposeStreamRequest(std::string_view method, StreamDirection direction, int32_t session,
                                               uint16_t sequence)
{
    return Request(method, SessionLines(session, sequence) + DirectionLine(direction));
}

std::string CtrlChWyndrel_ComposeKeepAlive(uint8_t lostFraction)
{
    return Request("KEEP_ALIVE", Format("RecReport: plf=%u\r\n", unsigned{lostFraction}));
}

std::string CtrlChWyndrel_ComposeStartAlert(const TmxAlertSelection& selection)
{
    return Request("START_ALERT_MSG", "AlertMsg: " + AlertItem("md", selection.motionMask) +
                                          AlertItem("di", selection.inputMask) +
                                          (selection.noSignal ? "nosignal\r\n" : "\r\n"));
}

std::string CtrlChWyndrel_ComposeBareRequest(std::string_view method)
{
    return Request(method);
}

std::string CtrlChWyndrel_FrameMessage(std::string_view text, bool tunnelled)
{
    const std::string body = tunnelled ? Base64_Encode(AsBytes(text)) : std::string{text};
    uint8_t length[kTmxLengthSize];
    ByteWriter{length}.U16BE(static_cast<uint16_t>(body.size()));
    return std::string{AsText(length)} + body;
}

} // namespace korvane
