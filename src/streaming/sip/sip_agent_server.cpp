// The user agent's answers to the requests of its peer, and of strangers.
#include "streaming/sip/sip_agent.h"
#include "streaming/sip/sip_trace.h"

#include <utility>

namespace korvane {

// Null when no message is free. The transaction then ends, and the peer's next retransmission starts afresh.
SipMessagePtr TSIPUA::NewResponse(TSIPTransaction& transaction, int statusCode)
{
    SipMessagePtr response = pool_.GetAvailable();
    if (response)
        SIPTU_ComposeResponse(*response, *transaction.request, statusCode);
    else
        SipTransactionLayer::Terminate(transaction);
    return response;
}

void TSIPUA::Respond(TSIPTransaction& transaction, int statusCode)
{
    if (SipMessagePtr response = NewResponse(transaction, statusCode))
        SipTransactionLayer::Respond(transaction, std::move(response));
}

// Challenges a request that is not.
bool TSIPUA::IsAuthorised(TSIPTransaction& transaction)
{
    if (!serverAuthentication_)
        return true;
    const TSIPMsg& request = *transaction.request;
    SipUaCallbackData user{.userName = request.auth.userName};
    const bool known = request.auth.kind != SipAuthKind::None && Raise(ESIPUACallbackType::Ha1Request, user) == kOk;

    SipMessagePtr refusal = NewResponse(transaction, kSipUnauthorized);
    if (!refusal)
        return false;
    if (nonces_.CheckRequest(request, known ? user.ha1 : std::string{}, clock_(), refusal->auth))
        return true;
    SipTransactionLayer::Respond(transaction, std::move(refusal));
    return false;
}

void TSIPUA::OnRequest(TSIPTransaction& transaction)
{
    const TSIPMsg& request = *transaction.request;
    if (request.method == kSipOptions) {
        Respond(transaction, kSipOk);
    } else if (request.method != kSipInvite && request.method != kSipBye && request.method != kSipInfo) {
        SIP_TRACE("[SIPUA] Receive %s Request.Not Implemented \r\n", request.method.c_str());
        Respond(transaction, kSipNotImplemented);
    } else if (!IsAuthorised(transaction)) {
        return;
    } else if (request.method == kSipInvite) {
        AnswerInvite(transaction);
    } else if (request.method == kSipBye) {
        AnswerBye(transaction);
    } else {
        Respond(transaction, dialogs_.FindAsServer(request) ? kSipOk : kSipCallDoesNotExist);
    }
}

void TSIPUA::AnswerInvite(TSIPTransaction& transaction)
{
    const TSIPMsg& invite = *transaction.request;
    if (const TSIPDialog* answered = dialogs_.FindAnswered(invite);
        answered && answered->unacknowledged2xx->cseq.number == invite.cseq.number) {
        Send(*answered->unacknowledged2xx);
        return SipTransactionLayer::Terminate(transaction);
    }
    if (!invite.to.tag.empty())
        return AnswerReInvite(transaction);
    if (!dialogs_.FindAsServer(invite) && dialogs_.IsFull())
        return Respond(transaction, kSipBusyHere);

    Respond(transaction, kSipRinging);
    SipUaCallbackData answer{.body = invite.body};
    if (Raise(ESIPUACallbackType::SdpRequest, answer) == kOk)
        return AcceptInvite(transaction, answer);
    SIP_TRACE("Callback SIPUA_CALLBACKFLAG_SDP_REQUEST return fail\r\n");
    Respond(transaction, kSipUnsupportedMediaType);
}

// An INVITE within a call (RFC 3261 §14.2) needs no ringing: the owner takes the peer's new offer, or it cannot.
void TSIPUA::AnswerReInvite(TSIPTransaction& transaction)
{
    const TSIPMsg& invite = *transaction.request;
    TSIPDialog* dialog = dialogs_.FindAsServer(invite);
    if (!dialog)
        return Respond(transaction, kSipCallDoesNotExist);
    if (dialog->state != TSIPDialog::State::Confirmed)
        return Respond(transaction, kSipRequestPending);
    if (dialog->remoteCSeq != 0 && invite.cseq.number <= dialog->remoteCSeq)
        return Respond(transaction, kSipServerInternalError); // out of order (§12.2.2)
    dialog->remoteCSeq = invite.cseq.number;
    if (!invite.contact.uri.empty())
        dialog->remoteTarget = invite.contact.uri;
    SipUaCallbackData answer{.sessionId = dialog->sessionId, .body = invite.body, .media = dialog->media};
    if (Raise(ESIPUACallbackType::Reoffer, answer) == kOk)
        return AcceptInvite(transaction, answer);
    SIP_TRACE("Dialog ID %s refused the peer's new offer.\r\n", dialog->callId.c_str());
    Respond(transaction, kSipNotAcceptableHere);
}

void TSIPUA::AcceptInvite(TSIPTransaction& transaction, SipUaCallbackData& answer)
{
    SipMessagePtr response = NewResponse(transaction, kSipOk);
    SipMessagePtr kept = response ? NewResponse(transaction, kSipOk) : SipMessagePtr{};
    if (!kept)
        return;
    response->contentType = "application/sdp";
    response->body = std::move(answer.body);
    *kept = *response;

    TSIPDialog* dialog = dialogs_.FindAsServer(*transaction.request);
    if (!dialog)
        dialog = dialogs_.ServerCreate(*transaction.request, *response);
    if (!dialog)
        return Respond(transaction, kSipBusyHere);
    dialog->reoffered = dialog->state == TSIPDialog::State::Confirmed;
    dialog->state = TSIPDialog::State::AwaitingAck;
    dialog->media = answer.media;
    dialog->unacknowledged2xx = std::move(kept);
    dialog->resend2xx.Start(clock_(), kSipT1);
    dialog->ackTimeout.Start(clock_(), kSipTimeout);
    SipTransactionLayer::Respond(transaction, std::move(response));
}

void TSIPUA::OnAckFor2xx(const TSIPMsg& ack)
{
    TSIPDialog* dialog = dialogs_.FindAsServer(ack);
    if (!dialog)
        SIP_TRACE("Invaild ACK received.\r\n");
    if (!dialog || dialog->state != TSIPDialog::State::AwaitingAck)
        return;
    SIP_TRACE("Dialog ID %s CONFIRMED.\r\n", dialog->callId.c_str());
    dialog->state = TSIPDialog::State::Confirmed;
    dialog->unacknowledged2xx.reset();
    dialog->resend2xx.Stop();
    dialog->ackTimeout.Stop();
    // A call keeps the keep-alive that it had, and its owner has heard of it already.
    if (std::exchange(dialog->reoffered, false))
        return;
    StartKeepAlive(*dialog);
    Report(ESIPUACallbackType::DialogConfirmed, {.sessionId = dialog->sessionId, .media = dialog->media});
}

void TSIPUA::AnswerBye(TSIPTransaction& transaction)
{
    TSIPDialog* dialog = dialogs_.FindAsServer(*transaction.request);
    Respond(transaction, dialog ? kSipOk : kSipCallDoesNotExist);
    if (!dialog)
        return;
    SIP_TRACE("Dialog ID %s received BYE, been terminated.\r\n", dialog->callId.c_str());
    const uint32_t sessionId = dialog->sessionId;
    SipDialogTable::Free(*dialog);
    Report(ESIPUACallbackType::DialogEnded, {.sessionId = sessionId, .endedByPeer = true});
}

} // namespace korvane
