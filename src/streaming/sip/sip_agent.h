// The user agent behind HSIPUA. Private to this folder; every member is called under Guard().
// sip_agent_client.cpp holds the calls it places, sip_agent_server.cpp its answers to the peer's requests.
#pragma once

#include "foundation/os/sync.h"
#include "streaming/sip/sip_builders.h"
#include "streaming/sip/sip_digest.h"
#include "streaming/sip/sip_transaction.h"
#include "streaming/sip/sip_transport.h"
#include "streaming/sip/sip_ua.h"

namespace korvane {

// Joins transport, transactions and dialogs into one SIP endpoint. Requests that the owner places
// wait in commands_, move into transactions_ and leave through Send; received messages pass from
// transport_ to transactions_, which calls back through the SipTransactionUser overrides. Those
// handlers update the dialogs and tell the owner by Raise or Report. The base is private, so
// outside code cannot use the agent as a transaction user; the constructor hands that interface to
// the transaction layer itself.
class TSIPUA final : SipTransactionUser {
public:
    explicit TSIPUA(const TSIPUAInitOptions& options);

    CritSec& Guard() { return lock_; }

    void SetCallback(SipUaCallback callback, void* context);
    void SetCredentials(SipCredentials credentials) { credentials_ = std::move(credentials); }
    bool SetSocket(Socket socket);
    SocketHandle FirstSocket() const { return transport_.FirstSocket(); }

    bool Options(std::string_view target);
    bool Invite(std::string_view target, std::string_view offer);
    bool Cancel(std::string_view target);
    bool RemoveDialog(uint32_t sessionId);
    bool Bye(uint32_t sessionId);
    bool AwaitsCallResponse();

    bool Receive(SocketHandle socket);
    void StartQueuedRequests();
    void CheckTimers();
    void Execute() { transactions_.ExecuteAll(); }

private:
    // Sends at once, past the command queue. The ACK for a 2xx and the timed repeat of an
    // unacknowledged 2xx go this way.
    bool Send(const TSIPMsg& message) override { return transport_.Send(message); }
    void OnRequest(TSIPTransaction& transaction) override;
    void OnRequestSent(TSIPTransaction& transaction) override;
    void OnRequestFailed(TSIPTransaction& transaction) override;
    void OnResponse(TSIPTransaction& transaction, const TSIPMsg& response) override;
    void OnInviteForgotten(TSIPTransaction& transaction) override;
    void OnAckFor2xx(const TSIPMsg& ack) override;
    void OnResent2xx(const TSIPMsg& response) override;

    Result Raise(ESIPUACallbackType type, SipUaCallbackData& data);
    // For an event whose answer changes nothing here.
    void Report(ESIPUACallbackType type, SipUaCallbackData data) { IgnoreResult(Raise(type, data)); }
    bool Queue(SipMessagePtr request);
    void ComposeInDialog(TSIPMsg& request, std::string_view method, TSIPDialog& dialog);
    bool QueueInDialog(std::string_view method, TSIPDialog& dialog);
    void StartKeepAlive(TSIPDialog& dialog);
    void CheckDialogTimers(TSIPDialog& dialog);

    // Calls that we place.
    bool SendCancel(TSIPTransaction& invite);
    void FreeEarlyDialog(TSIPTransaction& invite);
    void SendAck2xx(TSIPDialog& dialog, uint32_t cseq);
    void OnInviteResponse(TSIPTransaction& transaction, const TSIPMsg& response);
    void OnProvisional(TSIPTransaction& transaction, const TSIPMsg& response);
    void OnInvite2xx(TSIPTransaction& transaction, const TSIPMsg& response);
    void OnOptionsResponse(const TSIPMsg& request, const TSIPMsg& response);
    void OnKeepAliveResult(const TSIPMsg& info, bool missed);
    void OnAuthChallenge(TSIPTransaction& transaction, const TSIPMsg& response);
    void ReportFailure(const TSIPMsg& request);

    // The peer's requests.
    bool IsAuthorised(TSIPTransaction& transaction);
    SipMessagePtr NewResponse(TSIPTransaction& transaction, int statusCode);
    void Respond(TSIPTransaction& transaction, int statusCode);
    void AnswerInvite(TSIPTransaction& transaction);
    void AnswerReInvite(TSIPTransaction& transaction);
    void AcceptInvite(TSIPTransaction& transaction, SipUaCallbackData& answer);
    void AnswerBye(TSIPTransaction& transaction);

    CritSec lock_;
    SipClock clock_;
    // Changes while the agent runs: SetSocket sets the port, and an answer to OPTIONS may adjust
    // the local or the public address.
    SipOwnAddress self_;
    SipCredentials credentials_;
    bool serverAuthentication_;
    SipUaCallback callback_ = nullptr;
    // Handed back with each event; the agent neither reads nor frees it.
    void* callbackContext_ = nullptr;

    // Members are destroyed in reverse order, so the messages still waiting in commands_ are gone
    // before their pool is.
    SIPMsgPool pool_; // before everything that holds messages
    SipTransport transport_;
    SipTransactionLayer transactions_;
    // Holds early dialogs beside established ones. A transaction refers to its early dialog by
    // session id, not by pointer, and 0 stands for none.
    SipDialogTable dialogs_;
    SipNonceTable nonces_;
    // Started first in, first out. Cancel starts them itself, so that it can find an INVITE that
    // was still waiting here.
    std::vector<SipMessagePtr> commands_; // requests that have no transaction yet
};

} // namespace korvane
