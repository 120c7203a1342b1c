/*
 * Answers Digest challenges for requests that we send, and checks the answers in requests that we
 * receive. The sending side needs no table: the nonce and its use count travel in the TSIPAuth.
 * The checking side remembers one nonce per source address, and a failed check replaces it with
 * that of a new challenge.
 */
#include "streaming/sip/sip_digest.h"

#include "foundation/digest/auth.h"
#include "foundation/digest/random.h"
#include "streaming/sip/sip_trace.h"

namespace korvane {
namespace {

constexpr SipTime kNonceLifetime = 40000;

} // namespace

void SIPDigest_AddAnswer(TSIPMsg& request, const TSIPAuth& source, const SipCredentials& credentials)
{
    // An earlier answer may be the source too, so both proxy kinds lead to Proxy-Authorization.
    const bool forProxy =
        source.kind == SipAuthKind::ProxyAuthenticate || source.kind == SipAuthKind::ProxyAuthorization;
    TSIPAuth& answer = request.auth = source;
    answer.kind = forProxy ? SipAuthKind::ProxyAuthorization : SipAuthKind::Authorization;
    answer.userName = credentials.userName;
    answer.uri = request.requestUri;

    DigestRequest digest{request.method, answer.uri, answer.nonce};
    // A new challenge with count 0 is answered with 1. Passing that answer in again gives 2, as a
    // nonce may not repeat a count.
    const std::string nonceCount = DigestNonceCount(++answer.nonceCount);
    if (answer.qopAuth) {
        answer.clientNonce = RandomNonce();
        digest.qop = "auth";
        digest.nonceCount = nonceCount;
        digest.clientNonce = answer.clientNonce;
    }
    answer.response = DigestResponse(DigestHa1(credentials.userName, answer.realm, credentials.password), digest);
}

// The peer's live slot, else an empty one, else null.
SipNonceTable::Slot* SipNonceTable::SlotFor(const SocketAddress& peer, SipTime now)
{
    for (Slot& slot : slots_) {
        // An expiry of 41000 still holds at 41000 and is cleared at 41001.
        if (slot.expiry < now)
            slot = {};
    }
    auto slot = std::ranges::find(slots_, peer, &Slot::peer);
    if (slot == slots_.end())
        slot = std::ranges::find(slots_, SocketAddress{}, &Slot::peer);
    return slot == slots_.end() ? nullptr : &*slot;
}

bool SipNonceTable::CheckRequest(const TSIPMsg& request, const std::string& ha1, SipTime now, TSIPAuth& challenge)
{
    const TSIPAuth& answer = request.auth;
    const bool digestRight =
        !ha1.empty() && answer.response == DigestResponse(ha1, {request.method, request.requestUri, answer.nonce});
    Slot* slot = SlotFor(request.via.source, now);

    if (digestRight && slot && !slot->nonce.empty() && slot->nonce == answer.nonce) {
        // A nonce issued at 1000 lasts to 41000; an INFO accepted at 30000 extends it to 70000.
        if (request.method == kSipInfo)
            slot->expiry = now + kNonceLifetime;
        if (request.method == kSipBye)
            *slot = {};
        return true;
    }

    // Stale tells the peer that its password was right and only the nonce has to change.
    challenge.stale = digestRight;
    challenge.nonce = RandomNonce();
    if (slot)
        *slot = {challenge.nonce, request.via.source, now + kNonceLifetime};
    else
        SIP_TRACE("[SIPUA] Nonce Table No Space\r\n");
    return false;
}

} // namespace korvane
