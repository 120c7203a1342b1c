#include "streaming/sip/sip_builders.h"

#include <atomic>

#include "foundation/base/text.h"
#include "foundation/digest/random.h"

namespace korvane {
namespace {

constexpr uint32_t kMaxForwards = 70;
constexpr std::string_view kSdpType = "application/sdp";

std::atomic<uint32_t> nextInviteCSeq{1};
std::atomic<uint32_t> nextOptionsCSeq{1};

std::string_view ReasonPhrase(int statusCode)
{
    static constexpr std::pair<int, std::string_view> kPhrases[] = {
        {kSipTrying, "Trying"},
        {kSipRinging, "Ringing"},
        {kSipOk, "OK"},
        {kSipBadRequest, "Bad Request"},
        {kSipUnauthorized, "Unauthorized"},
        {kSipForbidden, "Forbidden"},
        {kSipUnsupportedMediaType, "Unsupported Media Type"},
        {kSipCallDoesNotExist, "Call/Transaction Does Not Exist"},
        {kSipBusyHere, "Busy Here"},
        {kSipNotAcceptableHere, "Not Acceptable Here"},
        {kSipRequestPending, "Request Pending"},
        {kSipServerInternalError, "Server Internal Error"},
        {kSipNotImplemented, "Not Implemented"},
    };
    for (const auto& [status, phrase] : kPhrases) {
        if (status == statusCode)
            return phrase;
    }
    return "Undefined";
}

std::string MakeUri(std::string_view text)
{
    return std::string{kSipScheme}.append(text);
}

std::string MakeTag()
{
    return Format("%08x", RandomWord());
}

TSIPVia MakeVia(const SipOwnAddress& self)
{
    TSIPVia via;
    via.transport = self.transport;
    via.host = self.local.HostText();
    via.port = self.local.Port();
    via.branch = SIPMsg_MakeBranch();
    via.rport = self.local.Port() != 0 ? self.local.Port() : kSipDefaultPort;
    return via;
}

std::string MakeContactUri(const SipOwnAddress& self)
{
    const bool usePublic = !self.publicAddress.IsAny() && self.publicAddress.Port() != 0;
    const SocketAddress& at = usePublic ? self.publicAddress : self.local;
    return MakeUri(self.uriUserName + '@' + at.HostText() + ':' + std::to_string(at.Port()));
}

void BeginRequest(TSIPMsg& message, std::string_view method, uint32_t cseq)
{
    message.method = method;
    message.cseq = {cseq, message.method};
    message.maxForwards = kMaxForwards;
}

void ComposeFirstRequest(TSIPMsg& message, const SipOwnAddress& self, std::string_view target)
{
    message.requestUri = MakeUri(target);
    message.to.uri = message.requestUri;
    message.from.uri = MakeUri(self.uriUserName + '@' + self.uriDomain);
    message.from.tag = MakeTag();
    message.via = MakeVia(self);
    message.callId = RandomNonce() + '@' + self.uriDomain;
    message.contact.uri = MakeContactUri(self);
    message.contentType = kSdpType;
}

// CANCEL and the ACK of a failure belong to the INVITE's transaction, so they carry its branch.
void ComposeInviteFollower(TSIPMsg& message, std::string_view method, const TSIPMsg& invite)
{
    BeginRequest(message, method, invite.cseq.number);
    message.requestUri = invite.requestUri;
    message.callId = invite.callId;
    message.from = invite.from;
    message.to = invite.to;
    message.via = invite.via;
}

// RFC 3261 §12.2.1.1.
void ComposeRequestUriAndRoute(TSIPMsg& message, const TSIPDialog& dialog)
{
    message.routes = dialog.routes;
    if (dialog.routes.empty() || dialog.routes.front().find(";lr") != std::string::npos) {
        message.requestUri = dialog.remoteTarget;
        return;
    }
    std::string_view strictRouter = dialog.routes.front();
    if (const size_t open = strictRouter.find('<'); open != std::string_view::npos)
        strictRouter.remove_prefix(open + 1);
    message.requestUri = strictRouter.substr(0, strictRouter.find_first_of(";>"));
    message.routes.erase(message.routes.begin());
    message.routes.push_back('<' + dialog.remoteTarget + '>');
}

} // namespace

std::string SIPMsg_MakeBranch()
{
    return std::string{kSipBranchCookie} + '-' + RandomNonce();
}

void SIPMsg_ComposeInvite(TSIPMsg& message, const SipOwnAddress& self, std::string_view target, std::string_view offer)
{
    BeginRequest(message, kSipInvite, nextInviteCSeq++);
    ComposeFirstRequest(message, self, target);
    message.otherHeaders.push_back(
        {"Allow", "INVITE, ACK, CANCEL, OPTIONS, BYE, REFER, NOTIFY, MESSAGE, SUBSCRIBE, INFO"});
    message.body = offer;
}

void SIPMsg_ComposeOptions(TSIPMsg& message, const SipOwnAddress& self, std::string_view target)
{
    BeginRequest(message, kSipOptions, nextOptionsCSeq++);
    ComposeFirstRequest(message, self, target);
}

void SIPTU_ComposeCancel(TSIPMsg& message, const TSIPMsg& invite)
{
    ComposeInviteFollower(message, kSipCancel, invite);
}

void SIPMsg_ComposeAck(TSIPMsg& message, const TSIPMsg& invite, const TSIPMsg& response)
{
    ComposeInviteFollower(message, kSipAck, invite);
    message.to = response.to;
    message.routes = response.routes;
}

void SIPDialog_ComposeRequest(TSIPMsg& message, std::string_view method, const SipOwnAddress& self, TSIPDialog& dialog)
{
    BeginRequest(message, method, method == kSipAck ? dialog.localCSeq : ++dialog.localCSeq);
    ComposeRequestUriAndRoute(message, dialog);
    message.to = dialog.remoteParty;
    message.from = dialog.localParty;
    message.via = MakeVia(self);
    message.callId = dialog.callId;
    message.connection = dialog.connection;
}

void SIPTU_ComposeResponse(TSIPMsg& response, const TSIPMsg& request, int statusCode)
{
    response.statusCode = statusCode;
    response.reasonPhrase = ReasonPhrase(statusCode);
    response.contact.uri = request.requestUri;
    response.via = request.via;
    response.extraVias = request.extraVias;
    response.routes = request.routes;
    response.from = request.from;
    response.to = request.to;
    if (response.to.tag.empty() && !response.IsProvisional())
        response.to.tag = MakeTag();
    response.callId = request.callId;
    response.cseq = request.cseq;
    response.userAgent = "QUENSIPUA v0.1";
    response.connection = request.connection;
    if (statusCode == kSipUnsupportedMediaType)
        response.otherHeaders.push_back({"Accept", std::string{kSdpType}});
    if (statusCode == kSipUnauthorized) {
        response.auth.kind = SipAuthKind::WwwAuthenticate;
        response.auth.realm = "uxcwcserv_fnfxzd";
    }
}

} // namespace korvane
