// The media side of a talk call: the SDP offer that we make, and where the peer's answer sends our sound.
#pragma once

#include "streaming/sip/sip_client.h"

namespace korvane {

uint32_t SIPUAClient_PayloadType(SipAudioCodec codec);

// `sessionNumber` is announced in x-session-id and later used as SSRC, which is how the server ties RTP to the call.
// `origin` is the wall-clock time in milliseconds.
std::string SIPUAClient_ComposeSDP(const SocketAddress& localRtp, const TSIPUAClientSDPParams& media,
                                   uint32_t sessionNumber, uint64_t origin);

// Where to send RTP; nothing when the answer takes no sound from us. A server behind a NAT names its private
// address, so anything but a public one is replaced by the address that was called.
std::optional<SocketAddress> SIPUAClient_SDPExchange(std::string_view answer, const SocketAddress& called);
// Where to send RTP after the peer's new offer within the call; nothing when it no longer takes our sound in our
// format.
std::optional<SocketAddress> SIPUAClient_TakeReoffer(std::string_view offer, const SocketAddress& called,
                                                     SipAudioCodec codec);

} // namespace korvane
