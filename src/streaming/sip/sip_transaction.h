// The SIP transaction layer (RFC 3261 §17): matching, retransmission and time-outs.
// Whatever happens to a transaction is queued in it and runs in ExecuteAll, so that the user above never finds a
// transaction changing under it. The user agent owns the layer and serialises all use.
#pragma once

#include "streaming/sip/sip_message.h"
#include "streaming/sip/sip_timer.h"

namespace korvane {

enum class ESIPTUEvent {
    Started,         // the transaction's request has arrived, or is to be sent
    RequestRepeated, // the peer sent that request again
    AckReceived,
    ResponseReceived,
    SendResponse,
    RetransmitDue, // timers A, E and G
    TimedOut,      // timers B, C, F and H
    LingerOver,    // timers D, I, J and K
    Terminate,
};

struct TSIPTransaction {
    enum class Kind { InviteServer, NonInviteServer, InviteClient, NonInviteClient };
    enum class State { Free, Idle, Trying, Proceeding, Completed, Confirmed, Terminated };
    enum class Cancel { No, Wanted, Sent };
    struct Event {
        ESIPTUEvent code;
        SipMessagePtr message;
    };

    bool IsClient() const { return kind == Kind::InviteClient || kind == Kind::NonInviteClient; }
    bool AwaitsFinalResponse() const
    {
        return state == State::Idle || state == State::Trying || state == State::Proceeding;
    }

    Kind kind = Kind::InviteServer;
    State state = State::Free;
    uint32_t id = 0;
    bool reliable = false; // over TCP nothing is sent twice
    std::vector<Event> events;
    SipMessagePtr request;      // null once the user has taken it to send it again with credentials
    SipMessagePtr lastResponse; // server transactions
    SipTimer retransmit;
    SipTimer timeout;
    SipTimer linger;

    // Kept for the user of an INVITE client transaction.
    uint32_t earlySessionId = 0;
    Cancel cancel = Cancel::No;
};

// What the layer needs from the user agent.
class SipTransactionUser {
public:
    virtual bool Send(const TSIPMsg& message) = 0;
    // A new request of the peer. The user answers with Respond, or terminates the transaction.
    virtual void OnRequest(TSIPTransaction& transaction) = 0;
    virtual void OnRequestSent(TSIPTransaction& transaction) = 0;
    // Our request could not be sent, or got no final response in time.
    virtual void OnRequestFailed(TSIPTransaction& transaction) = 0;
    virtual void OnResponse(TSIPTransaction& transaction, const TSIPMsg& response) = 0;
    // The peer answered our INVITE provisionally and then fell silent (Timer C). The transaction stays; the user
    // cancels it or ends it.
    virtual void OnInviteForgotten(TSIPTransaction& transaction) = 0;
    // A 2xx to an INVITE and its ACK outlive the transaction and belong to the dialog.
    virtual void OnAckFor2xx(const TSIPMsg& ack) = 0;
    virtual void OnResent2xx(const TSIPMsg& response) = 0;

protected:
    ~SipTransactionUser() = default;
};

struct SipTransactionCounts {
    size_t Total() const { return inviteServer + nonInviteServer + inviteClient + nonInviteClient; }

    size_t inviteServer;
    size_t nonInviteServer;
    size_t inviteClient;
    size_t nonInviteClient;
};

class SipTransactionLayer {
public:
    SipTransactionLayer(SipTransactionUser& user, const SipClock& clock, const SipTransactionCounts& counts);

    // Opens a client transaction. False when none is free; the request then stays with the caller.
    bool StartRequest(SipMessagePtr& request);
    void Receive(SipMessagePtr message);
    static void Respond(TSIPTransaction& transaction, SipMessagePtr response);
    static void Terminate(TSIPTransaction& transaction);

    void CheckTimers();
    void ExecuteAll();

    // Our request of this method that has no final response yet; with a target, the one to that target.
    TSIPTransaction* FindPendingRequest(std::string_view method, std::optional<std::string_view> target = {});

private:
    using Event = TSIPTransaction::Event;

    TSIPTransaction* Open(TSIPTransaction::Kind kind, SipMessagePtr& request);
    TSIPTransaction* Reclaim(TSIPTransaction::Kind kind);
    TSIPTransaction* Match(const TSIPMsg& message);
    void Execute(TSIPTransaction& transaction, Event event);
    void ExecuteClient(TSIPTransaction& transaction, const Event& event);
    void ExecuteServer(TSIPTransaction& transaction, Event event);
    void SendRequest(TSIPTransaction& transaction);
    void RetransmitRequest(TSIPTransaction& transaction);
    void Fail(TSIPTransaction& transaction);
    void TakeResponse(TSIPTransaction& transaction, const TSIPMsg& response);
    void SendResponse(TSIPTransaction& transaction, SipMessagePtr response);
    void SendLastResponse(const TSIPTransaction& transaction);
    void Linger(TSIPTransaction& transaction, TSIPTransaction::State state, SipTime interval);

    SipTransactionUser& user_;
    const SipClock& clock_;
    std::vector<TSIPTransaction> transactions_; // grouped by kind, in the order of execution
    uint32_t lastId_ = 0;
};

} // namespace korvane
