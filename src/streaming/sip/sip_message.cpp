// Writes a TSIPMsg as text, and keeps the message pool.
#include "streaming/sip/sip_message.h"

#include "foundation/base/text.h"
#include "foundation/digest/auth.h"
#include "streaming/sip/sip_trace.h"

namespace korvane {
namespace {

constexpr std::string_view kVersion = "SIP/2.0";

std::string Quote(std::string_view text)
{
    return '"' + EscapeQuoted(text) + '"';
}

// A parameter without a value becomes a bare flag: "lr" gives ";lr".
void AppendParam(std::string& text, const TSIPParam& param)
{
    text += ';' + param.name;
    if (!param.value.empty())
        text += '=' + param.value;
}

// The angle brackets keep the tag and parameters out of the URI. A party without a URI gives empty
// text, for which Header writes no line.
std::string ComposeNameAddr(const TSIPNameAddr& party)
{
    if (party.uri.empty())
        return {};
    std::string text = party.displayName.empty() ? "" : Quote(party.displayName) + ' ';
    text += '<' + party.uri + '>';
    if (!party.tag.empty())
        text += ";tag=" + party.tag;
    for (const TSIPParam& param : party.params)
        AppendParam(text, param);
    return text;
}

std::string ComposeVia(const TSIPVia& via)
{
    if (via.transport != SipTransportKind::Udp && via.transport != SipTransportKind::Tcp)
        return {};
    std::string text = std::string{kVersion} + (via.transport == SipTransportKind::Udp ? "/UDP " : "/TCP ") + via.host;
    if (via.port != 0)
        text += ':' + std::to_string(via.port);
    if (!via.branch.empty())
        text += ";branch=" + via.branch;
    // With a known source, the port and host that the message really came from are reported, so
    // rport 5060 and source port 49170 give ";rport=49170". Without one, the bare ";rport" asks
    // the receiver to do this.
    const bool reportsSource = via.rport != 0 && via.source.Valid();
    if (via.rport != 0)
        text += ";rport";
    if (reportsSource)
        text += '=' + std::to_string(via.source.Port()) + ";received=" + via.source.HostText();
    for (const TSIPParam& param : via.params) {
        // The peer's own "received" is dropped when ours has been written, so that it does not
        // appear twice.
        if (!reportsSource || !EqualsNoCase(param.name, "received"))
            AppendParam(text, param);
    }
    return text;
}

std::string_view AuthHeaderName(SipAuthKind kind)
{
    switch (kind) {
    case SipAuthKind::ProxyAuthenticate: return "Proxy-Authenticate";
    case SipAuthKind::ProxyAuthorization: return "Proxy-Authorization";
    case SipAuthKind::WwwAuthenticate: return "WWW-Authenticate";
    // None ends up here as well, but ComposeAuth gives it no value, so no header is written.
    default: return "Authorization";
    }
}

std::string ComposeAuth(const TSIPAuth& auth)
{
    if (auth.kind == SipAuthKind::None)
        return {};
    const std::string algorithm = ",algorithm=MD5";
    const std::string realmAndNonce = "realm=" + Quote(auth.realm) + ",nonce=" + Quote(auth.nonce);
    const std::string opaque = auth.opaque.empty() ? "" : ",opaque=" + Quote(auth.opaque);
    if (auth.kind == SipAuthKind::WwwAuthenticate)
        return "Digest " + realmAndNonce + opaque + (auth.stale ? ",stale=TRUE" : "") + algorithm;

    std::string text = "Digest username=" + Quote(auth.userName) + ',' + realmAndNonce + ",uri=" + Quote(auth.uri) +
                       ",response=" + Quote(auth.response);
    text += auth.kind == SipAuthKind::Authorization ? algorithm + opaque : opaque + algorithm;
    // The count and client nonce must be those that SIPDigest_AddAnswer hashed, or the response
    // will not match them.
    if (auth.qopAuth)
        text += ",qop=auth,nc=" + DigestNonceCount(auth.nonceCount) + ",cnonce=" + Quote(auth.clientNonce);
    return text;
}

// Builds the head in the caller's string, which it clears first. A control character does not stop
// the writing; it is only remembered for Clean().
class HeadWriter {
public:
    explicit HeadWriter(std::string& text) : text_{text} { text_.clear(); }

    void Line(std::initializer_list<std::string_view> pieces)
    {
        for (const std::string_view piece : pieces) {
            // Pieces are tested before the line's own CRLF is added. A line break within a value
            // would start a header of its own. Once false, the flag stays false.
            clean_ = clean_ && !HasControlCharacter(piece);
            text_ += piece;
        }
        text_ += "\r\n";
    }

    // A header without a value is left out.
    void Header(std::string_view name, std::string_view value)
    {
        if (!value.empty())
            Line({name, ": ", value});
    }

    // Zero means that the header is absent, as in the maxForwards and expires fields.
    void Header(std::string_view name, uint32_t number)
    {
        if (number != 0)
            Header(name, std::to_string(number));
    }

    bool Clean() const { return clean_; }

private:
    std::string& text_;
    bool clean_ = true;
};

} // namespace

std::string_view TSIPMsg::Target() const
{
    // "sip:100@host" gives "100@host"; a URI without that prefix is returned whole. The view
    // points into requestUri and is good only while that is unchanged.
    return std::string_view{requestUri}.substr(requestUri.starts_with(kSipScheme) ? kSipScheme.size() : 0);
}

bool SIPMsg_Compose(const TSIPMsg& message, std::string& text)
{
    HeadWriter head{text};
    if (message.IsRequest())
        head.Line({message.method, " ", message.requestUri, " ", kVersion});
    else
        head.Line({kVersion, " ", std::to_string(message.statusCode), " ", message.reasonPhrase});

    // The cameras expect the headers in this order, and User-Agent without a blank.
    head.Header("To", ComposeNameAddr(message.to));
    head.Header("From", ComposeNameAddr(message.from));
    head.Header("Via", ComposeVia(message.via));
    // The further Vias follow the topmost one in their stored order, since a response finds its
    // way back by that order.
    for (const std::string& via : message.extraVias)
        head.Header("Via", via);
    head.Header("Call-ID", message.callId);
    head.Header("Contact", ComposeNameAddr(message.contact));
    head.Header(AuthHeaderName(message.auth.kind), ComposeAuth(message.auth));
    // The test is needed here because the joined text is never empty, so Header could not leave it
    // out.
    if (!message.cseq.method.empty())
        head.Header("CSeq", std::to_string(message.cseq.number) + ' ' + message.cseq.method);
    for (const std::string& route : message.routes)
        head.Header(message.IsRequest() ? "Route" : "Record-Route", route);
    // Line is used instead of Header so that a header with an empty value is kept.
    for (const TSIPParam& header : message.otherHeaders)
        head.Line({header.name, ": ", header.value});
    head.Header("Expires", message.expires);
    head.Header("Max-Forwards", message.maxForwards);
    head.Header("Content-Type", message.contentType);
    // Passed as text, because the overload for numbers would drop a length of 0, and on a stream
    // the receiver needs the length to find the end of the message.
    head.Header("Content-Length", std::to_string(message.body.size()));
    if (!message.userAgent.empty())
        head.Line({"User-Agent:", message.userAgent});
    head.Line({});
    // The body bypasses the writer, as its line breaks would count as control characters.
    text += message.body;
    // On false the text has been filled in all the same, so the caller must look at the result
    // before using it.
    return head.Clean();
}

SIPMsgPool::SIPMsgPool(size_t count) : records_(count)
{
    // With room for every record from the start, giving one back never has to allocate. The
    // pointers stay good because records_ is never resized and the pool cannot be copied.
    free_.reserve(count);
    for (TSIPMsg& record : records_)
        free_.push_back(&record);
}

SipMessagePtr SIPMsgPool::GetAvailable()
{
    if (free_.empty()) {
        SIP_TRACE("MsgPool dried up!\r\n");
        return {};
    }
    SipMessagePtr message{free_.back(), GiveBack{this}};
    free_.pop_back();
    return message;
}

// Runs when a SipMessagePtr lets go of its message. The record is emptied before it returns to the
// list, which is why GetAvailable can hand it out without clearing it.
void SIPMsgPool::GiveBack::operator()(TSIPMsg* message) const
{
    *message = {};
    pool->free_.push_back(message);
}

} // namespace korvane
