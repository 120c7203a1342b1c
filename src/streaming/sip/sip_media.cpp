#include "streaming/sip/sip_media.h"

#include <algorithm>

#include "foundation/base/text.h"
#include "foundation/net/netutility.h"
#include "streaming/sdp/sdp_decoder.h"
#include "streaming/sip/str_codec.h"

namespace korvane {
namespace {

struct AudioFormat {
    uint32_t payloadType;
    const char* encoding;
};

// In the order of SipAudioCodec and SipDirection. The cameras expect the lower-case names.
constexpr AudioFormat kFormats[] = {{0, "pcmu"}, {8, "pcma"}, {123, "AMR"}};
constexpr const char* kDirections[] = {"sendonly", "recvonly", "sendrecv"};

} // namespace

uint32_t SIPUAClient_PayloadType(SipAudioCodec codec)
{
    return kFormats[static_cast<size_t>(codec)].payloadType;
}

std::string SIPUAClient_ComposeSDP(const SocketAddress& localRtp, const TSIPUAClientSDPParams& media,
                                   uint32_t sessionNumber, uint64_t origin)
{
    char sessionId[64] = {};
    size_t capacity = sizeof sessionId;
    // A number always fits the session id.
    IgnoreResult(QUENStrCodec_Encode(std::to_string(static_cast<int32_t>(sessionNumber)), sessionId, capacity));

    const std::string host = localRtp.HostText();
    std::string offer =
        Format("v=0\r\no=SIP %u %u IN IP4 %s\r\ns=SIPUA\r\nc=IN IP4 %s\r\nt=0 0\r\na=x-session-id:%s\r\n",
               static_cast<uint32_t>(origin / 1000), static_cast<uint32_t>(origin % 1000), host.c_str(), host.c_str(),
               sessionId);
    if (media.audioPresent) {
        const AudioFormat& format = kFormats[static_cast<size_t>(media.codec)];
        const uint32_t kilobits = (media.bitRate + 500) / 1000;
        offer += Format("m=audio %d RTP/AVP %u\r\nb=AS:%u\r\na=rtpmap:%u %s/%u\r\na=%s\r\n", localRtp.Port(),
                        format.payloadType, kilobits, format.payloadType, format.encoding, media.clockRate,
                        kDirections[static_cast<size_t>(media.direction)]);
    }
    return offer;
}

namespace {

std::optional<SocketAddress> SoundPeer(const TSDPDecoder& sdp, const SocketAddress& called)
{
    SdpMulticast endpoints;
    if (SDPDecoder_GetMulticast(&sdp, &endpoints) != kOk || endpoints.audio.port == 0)
        return std::nullopt;

    SdpDirection direction = sdp.direction;
    // Without a direction of its own, the section takes the session's.
    IgnoreResult(SDPDecoder_GetDirection(&sdp, SdpSection::Audio, &direction));
    if (direction == SdpDirection::SendOnly || direction == SdpDirection::Inactive)
        return std::nullopt;

    const SocketAddress named = SocketAddress::Ipv4(endpoints.audio.address);
    return (NetUtility_GetIPType(named.HostText()) == IpType::Public ? named : called).WithPort(endpoints.audio.port);
}

} // namespace

std::optional<SocketAddress> SIPUAClient_SDPExchange(std::string_view answer, const SocketAddress& called)
{
    // A line that the parser does not know ends its work, but what came before may well be enough.
    TSDPDecoder sdp;
    // A line that the parser does not know ends its work, but what came before may well be enough.
    IgnoreResult(SDPDecoder_Parse(answer, &sdp, SdpSource::Text));
    return SoundPeer(sdp, called);
}

std::optional<SocketAddress> SIPUAClient_TakeReoffer(std::string_view offer, const SocketAddress& called,
                                                     SipAudioCodec codec)
{
    TSDPDecoder sdp;
    // As above, what came before an unknown line may well be enough.
    IgnoreResult(SDPDecoder_Parse(offer, &sdp, SdpSource::Text));
    if (std::ranges::find(sdp.audio.payloadTypes, SIPUAClient_PayloadType(codec)) == sdp.audio.payloadTypes.end())
        return std::nullopt;
    return SoundPeer(sdp, called);
}

} // namespace korvane
