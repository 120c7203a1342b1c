// The user agent's own requests, and what it does with the responses to them.
#include <utility>

#include "foundation/net/netutility.h"
#include "streaming/sip/sip_agent.h"
#include "streaming/sip/sip_trace.h"

namespace korvane {
namespace {

// Places OPTIONS, INVITE and CANCEL and turns what comes back into dialogs and events. An INVITE
// may pass through an early dialog before a 2xx makes it a call or another final answer ends it;
// the transaction's cancel field decides whether a late answer is still welcome. A challenged
// request is not composed anew: the same message is renumbered, given an answer and queued again.
// The result of a keep-alive either restarts the dialog's timer or ends the call.
constexpr int kMaxStaleRetries = 2;

SipUaCallbackData Describe(const TSIPMsg& request, int statusCode = 0)
{
    // The target is copied into a string of its own, so it stays valid when the request is gone.
    return {.method = request.method, .target = std::string{request.Target()}, .statusCode = statusCode};
}

bool MayAnswer(const TSIPMsg& request, const TSIPAuth& challenge)
{
    if (challenge.kind != SipAuthKind::WwwAuthenticate && challenge.kind != SipAuthKind::ProxyAuthenticate)
        return false;
    // The first challenge is answered whatever it says. A later one must be marked stale, since
    // otherwise the credentials themselves were refused. With stale challenges, requests that
    // count 1 and 2 answers are tried again and one that counts 3 is not.
    return request.challengesAnswered == 0 || (challenge.stale && request.challengesAnswered <= kMaxStaleRetries);
}

} // namespace

bool TSIPUA::Options(std::string_view target)
{
    SipMessagePtr request = pool_.GetAvailable();
    if (!request)
        return false;
    SIPMsg_ComposeOptions(*request, self_, target);
    return Queue(std::move(request));
}

bool TSIPUA::Invite(std::string_view target, std::string_view offer)
{
    SipMessagePtr request = pool_.GetAvailable();
    if (!request)
        return false;
    SIPMsg_ComposeInvite(*request, self_, target, offer);
    return Queue(std::move(request));
}

bool TSIPUA::Cancel(std::string_view target)
{
    // An INVITE that is still queued has no transaction yet and would not be found below.
    StartQueuedRequests();
    TSIPTransaction* invite = transactions_.FindPendingRequest(kSipInvite, target);
    if (!invite || invite->cancel != TSIPTransaction::Cancel::No) {
        SIP_TRACE("[SIPUA_Cancel] Matched ICT not found\r\n");
        return false;
    }
    invite->cancel = TSIPTransaction::Cancel::Wanted;
    if (invite->state == TSIPTransaction::State::Proceeding)
        return SendCancel(*invite);

    // An idle INVITE has not gone out, so there is nothing to cancel at the peer.
    if (invite->state == TSIPTransaction::State::Idle) {
        SipTransactionLayer::Terminate(*invite);
    } else {
        // CANCEL must not overtake the INVITE. An answer that is already on its way gets a moment to arrive.
        invite->retransmit.Stop();
        invite->timeout.Stop();
        // If a provisional response comes in this time, OnProvisional sends the CANCEL. If a 2xx
        // comes, OnInvite2xx acknowledges it and ends the call with BYE.
        invite->linger.Start(clock_(), kSipT1);
    }
    return true;
}

bool TSIPUA::SendCancel(TSIPTransaction& invite)
{
    FreeEarlyDialog(invite);
    // Set before the CANCEL is queued and kept even if that fails, so that a 2xx crossing it is
    // still treated as unwanted.
    invite.cancel = TSIPTransaction::Cancel::Sent;
    invite.linger.Start(clock_(), kSipTimeout);
    SipMessagePtr request = pool_.GetAvailable();
    if (!request)
        return false;
    // Built from the INVITE itself, because the peer matches the two by their header fields.
    SIPTU_ComposeCancel(*request, *invite.request);
    return Queue(std::move(request));
}

void TSIPUA::FreeEarlyDialog(TSIPTransaction& invite)
{
    // The id is zeroed as it is read, so a second call does nothing. This relies on the table
    // finding no dialog for 0.
    if (TSIPDialog* dialog = dialogs_.FindBySessionId(std::exchange(invite.earlySessionId, 0))) {
        SIP_TRACE("close early dialog: %u\r\n", dialog->sessionId);
        SipDialogTable::Free(*dialog);
    }
}

void TSIPUA::OnRequestSent(TSIPTransaction& transaction)
{
    if (transaction.request->method == kSipBye)
        Report(ESIPUACallbackType::ByeSent, {});
}

void TSIPUA::OnRequestFailed(TSIPTransaction& transaction)
{
    ReportFailure(*transaction.request);
}

// A peer that rang and then fell silent has lost the call. If it has not, the CANCEL tells it so.
void TSIPUA::OnInviteForgotten(TSIPTransaction& transaction)
{
    if (transaction.cancel != TSIPTransaction::Cancel::No)
        return;
    ReportFailure(*transaction.request);
    // SendCancel restarts the linger timer, which keeps the transaction for a late answer. If no
    // CANCEL can be queued, there is nothing left to wait for.
    if (!SendCancel(transaction))
        SipTransactionLayer::Terminate(transaction);
}

void TSIPUA::ReportFailure(const TSIPMsg& request)
{
    Report(ESIPUACallbackType::SendFailed, Describe(request));
    // An INFO that could not be delivered counts as a missed keep-alive, so the owner gets
    // SendFailed and then, if the dialog still exists, DialogEnded.
    if (request.method == kSipInfo)
        OnKeepAliveResult(request, true);
}

void TSIPUA::OnResponse(TSIPTransaction& transaction, const TSIPMsg& response)
{
    const TSIPMsg& request = *transaction.request;
    // INVITE goes first because its provisional responses matter. Answers to CANCEL are dropped,
    // as the INVITE gets its own final response. Challenges are tested before the method, so a
    // challenged BYE is answered too, while its other final responses pass without an event.
    if (request.method == kSipInvite)
        OnInviteResponse(transaction, response);
    else if (response.IsProvisional() || request.method == kSipCancel)
        return;
    else if (response.IsChallenge())
        OnAuthChallenge(transaction, response);
    else if (request.method == kSipOptions)
        OnOptionsResponse(request, response);
    else if (request.method == kSipInfo) // a camera that dropped the call may answer anything: 403, 500, ...
        OnKeepAliveResult(request, !response.IsSuccess());
}

void TSIPUA::OnInviteResponse(TSIPTransaction& transaction, const TSIPMsg& response)
{
    if (response.IsProvisional())
        return OnProvisional(transaction, response);
    if (response.IsSuccess())
        return OnInvite2xx(transaction, response);

    // Freed before OnAuthChallenge looks for a dialog to number the retry from. A cancelled call
    // ends here without an event, as a refusal is what its CANCEL asked for.
    FreeEarlyDialog(transaction);
    if (transaction.cancel != TSIPTransaction::Cancel::No)
        return;
    if (response.IsChallenge())
        OnAuthChallenge(transaction, response);
    else
        Report(ESIPUACallbackType::InviteRefused, Describe(*transaction.request, response.statusCode));
}

void TSIPUA::OnProvisional(TSIPTransaction& transaction, const TSIPMsg& response)
{
    if (transaction.cancel == TSIPTransaction::Cancel::Wanted)
        SendCancel(transaction);
    // SendCancel has changed Wanted to Sent, so a cancelled call also leaves here. A response
    // without a To tag, such as 100 Trying, cannot identify a dialog.
    if (transaction.cancel != TSIPTransaction::Cancel::No || response.to.tag.empty())
        return;
    if (!dialogs_.FindAsClient(response)) {
        // A response that matches no known dialog replaces the earlier early one, so the
        // transaction refers to one at most.
        FreeEarlyDialog(transaction);
        const TSIPDialog* dialog = dialogs_.ClientCreate(*transaction.request, response);
        if (!dialog) {
            SIP_TRACE("[SIPUA] Create UAC early dialog failed\r\n");
            return;
        }
        transaction.earlySessionId = dialog->sessionId;
    }
    Report(ESIPUACallbackType::EarlyDialog, Describe(*transaction.request));
}

void TSIPUA::OnInvite2xx(TSIPTransaction& transaction, const TSIPMsg& response)
{
    const TSIPMsg& invite = *transaction.request;
    TSIPDialog* dialog = dialogs_.FindAsClient(response);
    if (dialog) {
        // A peer that rang first gets no keep-alive.
        SipDialogTable::Update(*dialog, invite, response);
    } else {
        FreeEarlyDialog(transaction);
        dialog = dialogs_.ClientCreate(invite, response);
        if (!dialog)
            return ReportFailure(invite);
        StartKeepAlive(*dialog);
    }
    // Kept so that later INFO and BYE requests can carry an answer unasked. This has to precede
    // RemoveDialog below, which already composes a BYE.
    dialog->credentials = invite.auth;
    SIP_TRACE("ICT %u send 2xx ACK\r\n", transaction.id);
    // A cancelled call is acknowledged as well, because the peer repeats its 2xx until the ACK
    // arrives; only then does the BYE follow.
    SendAck2xx(*dialog, invite.cseq.number);

    if (transaction.cancel != TSIPTransaction::Cancel::No)
        RemoveDialog(dialog->sessionId);
    else
        Report(ESIPUACallbackType::InviteAccepted,
               {.target = std::string{invite.Target()}, .sessionId = dialog->sessionId, .body = response.body});
}

void TSIPUA::OnResent2xx(const TSIPMsg& response)
{
    // A repeated 2xx means that the ACK may have been lost. Once the dialog is gone, the repeat is
    // ignored.
    if (TSIPDialog* dialog = dialogs_.FindAsClient(response))
        SendAck2xx(*dialog, response.cseq.number);
}

void TSIPUA::SendAck2xx(TSIPDialog& dialog, uint32_t cseq)
{
    TSIPMsg ack;
    ComposeInDialog(ack, kSipAck, dialog);
    // The ACK for a 2xx must carry the number of its INVITE, not one of its own: an INVITE
    // accepted as number 2 is acknowledged with 2.
    ack.cseq.number = cseq;
    Send(ack);
}

// The answer may tell how the peer sees us, which matters behind a NAT.
void TSIPUA::OnOptionsResponse(const TSIPMsg& request, const TSIPMsg& response)
{
    const TSIPParam* received = SIPMsg_FindParam(response.via.params, "received");
    // A missing or unreadable address becomes 0 and leaves our own addresses alone.
    const uint32_t seenAs = received ? ParseDottedIpv4(received->value).value_or(0) : 0;
    const IpType type = seenAs != 0 ? NetUtility_GetIPType(received->value) : IpType::Invalid;
    if (type == IpType::Private || type == IpType::LinkLocal) {
        self_.local = SocketAddress::Ipv4(seenAs, self_.local.Port());
    } else if (type == IpType::Public) {
        const SocketAddress known = self_.publicAddress;
        // Only the unset parts are filled in. With port 5060 configured but no public address, the
        // address comes from the answer and 5060 stays.
        self_.publicAddress = SocketAddress::Ipv4(known.IsAny() ? seenAs : known.Ipv4Value(),
                                                  known.Port() == 0 ? response.via.rport : known.Port());
    }
    Report(ESIPUACallbackType::OptionsAnswered, Describe(request, response.statusCode));
}

void TSIPUA::OnKeepAliveResult(const TSIPMsg& info, bool missed)
{
    TSIPDialog* dialog = dialogs_.FindAsClient(info);
    if (!dialog) {
        SIP_TRACE("[SIPUA] Received Unknown Response of %s\r\n", info.method.c_str());
    } else if (missed) {
        SIP_TRACE("Lost Connection!!\r\n");
        Bye(dialog->sessionId);
    } else {
        // The interval counts from the answer, not from the sending of the INFO.
        StartKeepAlive(*dialog);
    }
}

void TSIPUA::OnAuthChallenge(TSIPTransaction& transaction, const TSIPMsg& response)
{
    if (!MayAnswer(*transaction.request, response.auth)) {
        if (transaction.request->method == kSipInfo)
            OnKeepAliveResult(*transaction.request, true);
        Report(ESIPUACallbackType::AuthRefused, Describe(*transaction.request, response.statusCode));
        return;
    }

    // The message is taken out before its transaction ends, as it is reused for the retry.
    SipMessagePtr request = std::move(transaction.request);
    SipTransactionLayer::Terminate(transaction);
    TSIPDialog* dialog = dialogs_.FindAsClient(*request);
    // In a dialog the number comes from the dialog's counter, so that later requests stay above
    // it: 4 becomes 5 in both. An INVITE has no dialog here, nor does a BYE, whose dialog is
    // already freed; they add 1 to their own number.
    request->cseq.number = dialog ? ++dialog->localCSeq : request->cseq.number + 1;
    // The retry is a new transaction. With the old branch the peer would take it for a
    // retransmission.
    request->via.branch = SIPMsg_MakeBranch();
    ++request->challengesAnswered;
    SIPDigest_AddAnswer(*request, response.auth, credentials_);
    if (dialog)
        dialog->credentials = request->auth;

    // Described before the move, since a refused request is lost with the call to Queue.
    const SipUaCallbackData described = Describe(*request);
    if (!Queue(std::move(request)))
        Report(ESIPUACallbackType::SendFailed, described);
}

} // namespace korvane
