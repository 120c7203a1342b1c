// Digest authentication for SIP (RFC 3261 §22, MD5): answering a peer's challenge, and checking a peer's answer.
#pragma once

#include <array>

#include "streaming/sip/sip_message.h"
#include "streaming/sip/sip_timer.h"

namespace korvane {

struct SipCredentials {
    std::string userName;
    std::string password;
};

// `source` is a challenge, or an earlier answer whose nonce is to be used once more.
void SIPDigest_AddAnswer(TSIPMsg& request, const TSIPAuth& source, const SipCredentials& credentials);

// The nonces that we have handed out, one for each of a few peers.
class SipNonceTable {
public:
    // True when the request answers its sender's live nonce rightly; else fills in a new challenge.
    // `ha1` is empty for an unknown user.
    bool CheckRequest(const TSIPMsg& request, const std::string& ha1, SipTime now, TSIPAuth& challenge);

private:
    struct Slot {
        std::string nonce;
        SocketAddress peer;
        SipTime expiry = 0;
    };

    Slot* SlotFor(const SocketAddress& peer, SipTime now);

    std::array<Slot, 8> slots_;
};

} // namespace korvane
