// One SIP message (RFC 3261) as a record, its parser and its writer, and the pool that bounds how many exist.
// Nothing here locks: the user agent that owns the pool serialises all use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/socket/address.h"

namespace korvane {

// An ordered list of header values or parameters.
template <typename T>
using VUList = std::vector<T>;

inline constexpr std::string_view kSipScheme = "sip:";
inline constexpr std::string_view kSipBranchCookie = "z9hG4bK";
inline constexpr uint16_t kSipDefaultPort = 5060;
inline constexpr size_t kSipMaxBodySize = 4089; // all that the SDP parser takes
inline constexpr size_t kSipMtuSize = 1472;     // all that we send in one message

inline constexpr std::string_view kSipInvite = "INVITE";
inline constexpr std::string_view kSipAck = "ACK";
inline constexpr std::string_view kSipCancel = "CANCEL";
inline constexpr std::string_view kSipBye = "BYE";
inline constexpr std::string_view kSipOptions = "OPTIONS";
inline constexpr std::string_view kSipInfo = "INFO";

enum SipStatus : int {
    kSipTrying = 100,
    kSipRinging = 180,
    kSipOk = 200,
    kSipMultipleChoices = 300,
    kSipBadRequest = 400,
    kSipUnauthorized = 401,
    kSipForbidden = 403,
    kSipProxyAuthenticationRequired = 407,
    kSipRequestTimeout = 408,
    kSipUnsupportedMediaType = 415,
    kSipCallDoesNotExist = 481,
    kSipBusyHere = 486,
    kSipRequestTerminated = 487,
    kSipNotAcceptableHere = 488,
    kSipRequestPending = 491,
    kSipServerInternalError = 500,
    kSipNotImplemented = 501,
    kSipLastStatus = 699,
};

enum class SipTransportKind { None = 0, Tcp = 1, Udp = 2, Both = 5 };

struct TSIPParam {
    std::string name;
    std::string value;
    bool operator==(const TSIPParam&) const = default;
};

struct TSIPVia {
    SipTransportKind transport = SipTransportKind::None; // None: the message has no Via
    std::string host;
    uint16_t port = 0;
    std::string branch;
    uint16_t rport = 0; // non-zero when the parameter is present: its value, or `port` when it has none
    VUList<TSIPParam> params;
    SocketAddress source; // where a received message came from; a response reports it as received and rport
};

struct TSIPNameAddr {
    std::string displayName;
    std::string uri;
    std::string tag;
    VUList<TSIPParam> params;
};

struct SipCSeq {
    uint32_t number = 0;
    std::string method;
};

enum class SipAuthKind { None, ProxyAuthenticate, ProxyAuthorization, WwwAuthenticate, Authorization };

// A Digest challenge or the answer to one.
struct TSIPAuth {
    SipAuthKind kind = SipAuthKind::None;
    std::string nonce;
    std::string response;
    std::string realm;
    std::string userName;
    std::string uri;
    std::string opaque;
    bool stale = false;
    bool qopAuth = false; // a challenge offers, or an answer uses, qop=auth
    uint32_t nonceCount = 0;
    std::string clientNonce;
};

struct TSIPMsg {
    bool IsRequest() const { return statusCode == 0; }
    bool IsProvisional() const { return statusCode >= kSipTrying && statusCode < kSipOk; }
    bool IsSuccess() const { return statusCode >= kSipOk && statusCode < kSipMultipleChoices; }
    bool IsChallenge() const { return statusCode == kSipUnauthorized || statusCode == kSipProxyAuthenticationRequired; }
    // The Request-URI without its scheme.
    std::string_view Target() const;

    std::string method;
    std::string requestUri;
    int statusCode = 0;
    std::string reasonPhrase;

    TSIPVia via;
    VUList<std::string> extraVias;
    TSIPNameAddr to;
    TSIPNameAddr from;
    TSIPNameAddr contact;
    SipCSeq cseq;
    std::string callId;
    TSIPAuth auth;
    std::string userAgent;
    std::string contentType;
    uint32_t maxForwards = 0;   // 0: no such header
    uint32_t expires = 0;       // 0: no such header
    VUList<std::string> routes; // Route and Record-Route values
    VUList<TSIPParam> otherHeaders;
    std::string body;

    // Not on the wire.
    int connection = -1; // the socket slot that a message came in on, and that its answer leaves by
    // A request's address, when its dialog has already looked it up; one that is not Valid() cannot be reached.
    std::optional<SocketAddress> destination;
    int challengesAnswered = 0; // how often this request has been sent again with fresh credentials
};

// Finds the host of a Request-URI.
using SipResolver = std::function<std::optional<SocketAddress>(std::string_view uri)>;

enum class SipParseResult {
    Complete = 0,
    Malformed = -1,
    BodyIncomplete = -4, // or larger than kSipMaxBodySize
    HeadersIncomplete = -8,
};

// Fills an empty record from the first message of `text`. Without Content-Length the body is the rest of a
// datagram, and empty on a stream.
SipParseResult SIPMsg_Parse(TSIPMsg& message, std::string_view text, SipTransportKind transport, size_t& consumed);

// Replaces `text` by the message with its body. False when a header would hold a control character.
bool SIPMsg_Compose(const TSIPMsg& message, std::string& text);

struct SipUriHost {
    std::string host;
    uint16_t port = kSipDefaultPort;
};

// Nothing for a URI that is not a sip: URI.
std::optional<SipUriHost> SIPMsg_ParseUriHost(std::string_view uri);

const TSIPParam* SIPMsg_FindParam(const VUList<TSIPParam>& params, std::string_view name);

// A fixed number of message records, so that no amount of traffic grows the agent. It outlives its messages.
class SIPMsgPool {
public:
    struct GiveBack {
        SIPMsgPool* pool;
        void operator()(TSIPMsg* message) const;
    };
    using Ptr = std::unique_ptr<TSIPMsg, GiveBack>;

    explicit SIPMsgPool(size_t count);
    SIPMsgPool(const SIPMsgPool&) = delete;
    SIPMsgPool& operator=(const SIPMsgPool&) = delete;

    // An empty message, or null when all are in use.
    Ptr GetAvailable();

private:
    std::vector<TSIPMsg> records_;
    std::vector<TSIPMsg*> free_;
};

using SipMessagePtr = SIPMsgPool::Ptr;

} // namespace korvane
