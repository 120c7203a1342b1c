/*
 * Runs SIP transactions as state machines, each fed by its own queue of events. Requests,
 * responses, due timers and the user's calls are put into the queues, and ExecuteAll takes them
 * out, moves the states, sends messages and calls the user back. Nothing is sent or retransmitted
 * unless the owner keeps calling CheckTimers and then ExecuteAll. The transactions live in a fixed
 * set of slots divided by kind; a finished one is cleared and its slot used again. Messages that
 * belong to a 2xx of an INVITE find no transaction and go from Receive straight to the user.
 */
#include "streaming/sip/sip_transaction.h"

#include <algorithm>
#include <limits>

#include "streaming/sip/sip_builders.h"
#include "streaming/sip/sip_trace.h"

namespace korvane {
namespace {

using Kind = TSIPTransaction::Kind;
using State = TSIPTransaction::State;

// Only what the peer sends is limited; our own answers and timers always find room.
constexpr size_t kMaxPendingReceived = 3;

// RFC 3261 §17.1.3.
bool MatchesClient(const TSIPMsg& request, const TSIPMsg& response)
{
    // The branch alone is not enough, because a CANCEL has the same branch as the INVITE it
    // cancels.
    return request.via.branch == response.via.branch && request.cseq.method == response.cseq.method;
}

bool MatchesByRfc2543(const TSIPMsg& first, const TSIPMsg& next)
{
    const bool sameVia = first.via.transport == next.via.transport && first.via.host == next.via.host &&
                         first.via.port == next.via.port && first.via.params == next.via.params;
    // Compares the CSeq number but not its method, since an ACK has the number of its INVITE with
    // a method of its own.
    if (!sameVia || first.callId != next.callId || first.requestUri != next.requestUri ||
        first.cseq.number != next.cseq.number)
        return false;
    // An ACK carries the To tag of our response, which the INVITE did not have.
    return next.method == kSipAck || (first.to.tag == next.to.tag && first.from.tag == next.from.tag);
}

// RFC 3261 §17.2.3.
bool MatchesServer(const TSIPMsg& first, const TSIPMsg& next)
{
    // The ACK to a refusal belongs to the INVITE's transaction, so it is looked up as an INVITE. A
    // CANCEL does not match the INVITE and gets a transaction of its own.
    const std::string_view method = next.method == kSipAck ? kSipInvite : next.method;
    if (first.method != method || first.via.branch != next.via.branch)
        return false;
    if (next.via.branch.starts_with(kSipBranchCookie))
        return first.via.host == next.via.host && first.via.port == next.via.port;
    return MatchesByRfc2543(first, next);
}

std::optional<ESIPTUEvent> DueTimer(const TSIPTransaction& transaction, SipTime now)
{
    // The order matters when several timers are due: a transaction that has timed out gives up and
    // does not send once more.
    if (transaction.timeout.IsDue(now))
        return ESIPTUEvent::TimedOut;
    if (transaction.retransmit.IsDue(now))
        return ESIPTUEvent::RetransmitDue;
    if (transaction.linger.IsDue(now))
        return ESIPTUEvent::LingerOver;
    return std::nullopt;
}

void Clear(TSIPTransaction& transaction)
{
    // The kind says which pool the slot belongs to and must survive. All else goes back to its
    // default, which makes the state Free and stops the timers.
    const Kind kind = transaction.kind;
    transaction = {};
    transaction.kind = kind;
}

} // namespace

// Both user and clock are kept by reference and must outlive the layer.
SipTransactionLayer::SipTransactionLayer(SipTransactionUser& user, const SipClock& clock,
                                         const SipTransactionCounts& counts)
    : user_{user}, clock_{clock}
{
    const std::pair<Kind, size_t> pools[] = {{Kind::InviteServer, counts.inviteServer},
                                             {Kind::NonInviteServer, counts.nonInviteServer},
                                             {Kind::InviteClient, counts.inviteClient},
                                             {Kind::NonInviteClient, counts.nonInviteClient}};
    // The vector does not grow after the constructor, so pointers to transactions stay valid. A
    // slot may be cleared and used again, though, so a pointer kept for long may come to show
    // another transaction; the id tells them apart.
    transactions_.reserve(counts.Total());
    for (const auto& [kind, count] : pools) {
        for (size_t i = 0; i < count; ++i)
            transactions_.emplace_back().kind = kind;
    }
}

TSIPTransaction* SipTransactionLayer::Open(Kind kind, SipMessagePtr& request)
{
    const auto free = std::ranges::find_if(transactions_, [&](const TSIPTransaction& transaction) {
        return transaction.kind == kind && transaction.state == State::Free;
    });
    TSIPTransaction* const chosen = free != transactions_.end() ? &*free : Reclaim(kind);
    if (!chosen) {
        SIP_TRACE("Transaction run out\r\n");
        return nullptr;
    }
    chosen->events.push_back({ESIPTUEvent::Started, {}});
    // Idle marks the slot as taken before ExecuteAll has run the Started event.
    chosen->state = State::Idle;
    chosen->id = ++lastId_;
    // Has to be read before the request is moved away in the next step. When no slot was found,
    // the request has not been touched and is still the caller's.
    chosen->reliable = request->via.transport == SipTransportKind::Tcp;
    chosen->request = std::move(request);
    return chosen;
}

// Anyone may send requests, and each answered one lingers for half a minute to absorb repetitions. So that strangers
// cannot crowd out the peer's BYE, a new request takes the place of the longest answered one; that one's sender, if
// it repeats, is answered afresh.
TSIPTransaction* SipTransactionLayer::Reclaim(Kind kind)
{
    // Our own requests are not given up for new ones; when their slots are all taken, Open fails.
    if (kind != Kind::InviteServer && kind != Kind::NonInviteServer)
        return nullptr;
    TSIPTransaction* oldest = nullptr;
    for (TSIPTransaction& transaction : transactions_) {
        const bool answered = transaction.state == State::Completed || transaction.state == State::Confirmed;
        // Ids grow with each Open, so the lowest is the oldest. With 4 and 7 completed and 9 still
        // unanswered, 4 gives way. A transaction with queued events is left alone, as clearing it
        // would lose them.
        if (transaction.kind == kind && answered && transaction.events.empty() &&
            (!oldest || transaction.id < oldest->id))
            oldest = &transaction;
    }
    if (oldest) {
        SIP_TRACE("Transaction ID %u gives way to a new request\r\n", oldest->id);
        Clear(*oldest);
    }
    return oldest;
}

bool SipTransactionLayer::StartRequest(SipMessagePtr& request)
{
    // True means only that the request has a slot. It is sent in ExecuteAll, and a failure there
    // is reported through OnRequestFailed.
    return Open(request->method == kSipInvite ? Kind::InviteClient : Kind::NonInviteClient, request) != nullptr;
}

TSIPTransaction* SipTransactionLayer::Match(const TSIPMsg& message)
{
    for (TSIPTransaction& transaction : transactions_) {
        // Client transactions take responses and server transactions take requests, so a pair of
        // equal answers cannot match. Free slots have no request and are skipped as well.
        if (!transaction.request || transaction.IsClient() == message.IsRequest())
            continue;
        if ((message.IsRequest() ? MatchesServer : MatchesClient)(*transaction.request, message))
            return &transaction;
    }
    return nullptr;
}

void SipTransactionLayer::Receive(SipMessagePtr message)
{
    if (message->callId.empty() || message->cseq.method.empty() || message->statusCode > kSipLastStatus)
        return;
    const bool isAck = message->method == kSipAck;

    if (TSIPTransaction* transaction = Match(*message)) {
        const ESIPTUEvent code = isAck                  ? ESIPTUEvent::AckReceived
                                 : message->IsRequest() ? ESIPTUEvent::RequestRepeated
                                                        : ESIPTUEvent::ResponseReceived;
        // The limit counts all queued events, our own included, but is applied only here. With
        // three waiting, the peer's next message is dropped.
        if (transaction->events.size() < kMaxPendingReceived)
            transaction->events.push_back({code, std::move(message)});
        else
            SIP_TRACE("[SIPUA]Transaction ID %u add Event %d fail!No more event slot available.\r\n", transaction->id,
                      static_cast<int>(code));
    } else if (isAck) {
        // An ACK without a transaction is taken as one for a 2xx, because SendResponse ends the
        // INVITE's transaction as soon as a 2xx is sent.
        user_.OnAckFor2xx(*message);
    } else if (message->IsRequest()) {
        Open(message->method == kSipInvite ? Kind::InviteServer : Kind::NonInviteServer, message);
    } else if (message->IsSuccess() && message->cseq.method == kSipInvite) {
        user_.OnResent2xx(*message);
    }
}

void SipTransactionLayer::Respond(TSIPTransaction& transaction, SipMessagePtr response)
{
    transaction.events.push_back({ESIPTUEvent::SendResponse, std::move(response)});
}

void SipTransactionLayer::Terminate(TSIPTransaction& transaction)
{
    // Goes in front of what is queued, so that none of it runs any more; ExecuteAll stops at
    // Terminated and clears the rest.
    transaction.events.insert(transaction.events.begin(), {ESIPTUEvent::Terminate, {}});
}

TSIPTransaction* SipTransactionLayer::FindPendingRequest(std::string_view method,
                                                         std::optional<std::string_view> target)
{
    for (TSIPTransaction& transaction : transactions_) {
        if (transaction.IsClient() && transaction.AwaitsFinalResponse() && transaction.request &&
            transaction.request->method == method && (!target || transaction.request->Target() == *target))
            return &transaction;
    }
    return nullptr;
}

void SipTransactionLayer::CheckTimers()
{
    const SipTime now = clock_();
    for (TSIPTransaction& transaction : transactions_) {
        // What is queued may stop or restart the timer, so it goes first.
        if (const auto due = DueTimer(transaction, now); due && transaction.events.empty())
            transaction.events.push_back({*due, {}});
    }
}

void SipTransactionLayer::ExecuteAll()
{
    for (TSIPTransaction& transaction : transactions_) {
        while (!transaction.events.empty() && transaction.state != State::Terminated) {
            // Taken out of the queue before it runs, because the user may call Respond from within
            // OnRequest and so change the queue. The loop then handles that response in the same
            // pass.
            Event event = std::move(transaction.events.front());
            transaction.events.erase(transaction.events.begin());
            Execute(transaction, std::move(event));
        }
        // The slot is cleared only here, so the transaction handed to a callback can still be read
        // until that callback returns.
        if (transaction.state == State::Terminated)
            Clear(transaction);
    }
}

void SipTransactionLayer::Execute(TSIPTransaction& transaction, Event event)
{
    if (event.code == ESIPTUEvent::Terminate || event.code == ESIPTUEvent::LingerOver)
        transaction.state = State::Terminated;
    else if (transaction.IsClient())
        ExecuteClient(transaction, event);
    else
        ExecuteServer(transaction, std::move(event));
}

// Keeps the transaction only to absorb what the peer may still repeat.
void SipTransactionLayer::Linger(TSIPTransaction& transaction, State state, SipTime interval)
{
    transaction.state = state;
    transaction.retransmit.Stop();
    transaction.timeout.Stop();
    // Over TCP the wait is 0, yet IsDue needs a later time than the due one: started at 1000, it
    // ends at the first check from 1001 on. Over UDP with kSipT4 it is due at 1000 + 4900 = 5900.
    transaction.linger.Start(clock_(), transaction.reliable ? 0 : interval);
}

void SipTransactionLayer::ExecuteClient(TSIPTransaction& transaction, const Event& event)
{
    switch (event.code) {
    case ESIPTUEvent::Started: SendRequest(transaction); break;
    case ESIPTUEvent::RetransmitDue: RetransmitRequest(transaction); break;
    case ESIPTUEvent::TimedOut:
        if (transaction.kind == Kind::InviteClient && transaction.state == State::Proceeding) {
            SIP_TRACE("Transaction ID %u Timer C Fired.\r\n", transaction.id);
            // The transaction stays in Proceeding, so without this the timer would remain due and
            // the user would be told again after each check.
            transaction.timeout.Stop();
            user_.OnInviteForgotten(transaction);
            break;
        }
        SIP_TRACE("Transaction ID %u Timer %c Fired, been TERMINATED.\r\n", transaction.id,
                  transaction.kind == Kind::InviteClient ? 'B' : 'F');
        Fail(transaction);
        break;
    case ESIPTUEvent::ResponseReceived: TakeResponse(transaction, *event.message); break;
    default: break;
    }
}

void SipTransactionLayer::SendRequest(TSIPTransaction& transaction)
{
    SIP_TRACE("%s %u send %s\r\n", transaction.kind == Kind::InviteClient ? "ICT" : "NICT", transaction.id,
              transaction.request->method.c_str());
    if (user_.Send(*transaction.request)) {
        transaction.state = State::Trying;
        transaction.timeout.Start(clock_(), kSipTimeout);
        if (!transaction.reliable)
            transaction.retransmit.Start(clock_(), kSipT1);
    } else {
        Fail(transaction);
    }
    user_.OnRequestSent(transaction);
}

void SipTransactionLayer::RetransmitRequest(TSIPTransaction& transaction)
{
    // An INVITE doubles without limit: after sending at 0 it repeats at 480, 1440, 3360, 7200,
    // 14880 and 30240 ms, and times out at 30720. Other requests stop doubling at kSipT2, and keep
    // to that gap once a provisional answer has come.
    if (transaction.kind == Kind::InviteClient)
        transaction.retransmit.RestartDoubled(clock_(), std::numeric_limits<SipTime>::max());
    else if (transaction.state == State::Proceeding)
        transaction.retransmit.Start(clock_(), kSipT2);
    else
        transaction.retransmit.RestartDoubled(clock_(), kSipT2);

    if (!user_.Send(*transaction.request)) {
        SIP_TRACE("Transport Error : retransmit REQUEST fail.\r\n");
        Fail(transaction);
    }
}

void SipTransactionLayer::Fail(TSIPTransaction& transaction)
{
    transaction.state = State::Terminated;
    SIP_TRACE("[SIPUA] Send %s Requeset failed.\r\n", transaction.request->method.c_str());
    user_.OnRequestFailed(transaction);
}

void SipTransactionLayer::TakeResponse(TSIPTransaction& transaction, const TSIPMsg& response)
{
    const bool isInvite = transaction.kind == Kind::InviteClient;
    // Noted before the state changes below, so that the user hears of the first final response but
    // not of its repetitions.
    const bool isNews = transaction.AwaitsFinalResponse();

    // Stands before the test for news because the peer repeats a refusal until an ACK arrives;
    // each repetition is acknowledged again and starts the wait anew.
    if (isInvite && response.statusCode >= kSipMultipleChoices) {
        SIP_TRACE("ICT %u send non-2xx ACK\r\n", transaction.id);
        TSIPMsg ack;
        SIPMsg_ComposeAck(ack, *transaction.request, response);
        user_.Send(ack);
        Linger(transaction, State::Completed, kSipTimerD);
    } else if (!isNews) {
        return;
    } else if (response.IsProvisional()) {
        transaction.state = State::Proceeding;
        if (isInvite) { // the peer has it, and may ring as long as it tells us so
            transaction.retransmit.Stop();
            transaction.timeout.Start(clock_(), kSipTimerC);
        }
    } else if (isInvite) {
        // The layer sends no ACK for a 2xx. Repetitions of it find no transaction and reach the
        // user through OnResent2xx.
        transaction.state = State::Terminated;
    } else {
        Linger(transaction, State::Completed, kSipT4);
    }

    if (isNews)
        user_.OnResponse(transaction, response);
}

void SipTransactionLayer::ExecuteServer(TSIPTransaction& transaction, Event event)
{
    switch (event.code) {
    case ESIPTUEvent::Started:
        transaction.state = State::Trying;
        user_.OnRequest(transaction);
        break;
    case ESIPTUEvent::SendResponse: SendResponse(transaction, std::move(event.message)); break;
    case ESIPTUEvent::RequestRepeated:
        // Before the first answer there is nothing to repeat, and SendLastResponse does nothing.
        // Once the ACK has come, the peer has the answer and needs no other copy.
        if (transaction.state != State::Confirmed)
            SendLastResponse(transaction);
        break;
    case ESIPTUEvent::RetransmitDue:
        transaction.retransmit.RestartDoubled(clock_(), kSipT2);
        SendLastResponse(transaction);
        break;
    case ESIPTUEvent::TimedOut:
        SIP_TRACE("Transaction ID %u Timer H Fired, been TERMINATED.\r\n", transaction.id);
        transaction.state = State::Terminated;
        break;
    case ESIPTUEvent::AckReceived:
        // Only the first ACK counts; a repeated one finds Confirmed and does not prolong the wait.
        if (transaction.state == State::Completed)
            Linger(transaction, State::Confirmed, kSipT4);
        break;
    default: break;
    }
}

void SipTransactionLayer::SendResponse(TSIPTransaction& transaction, SipMessagePtr response)
{
    // Stored before it is sent, because SendLastResponse reads it from here, now and for each
    // repetition.
    transaction.lastResponse = std::move(response);
    SendLastResponse(transaction);

    if (transaction.lastResponse->IsProvisional()) {
        transaction.state = State::Proceeding;
    } else if (transaction.kind == Kind::NonInviteServer) {
        Linger(transaction, State::Completed, kSipTimeout);
    } else if (transaction.lastResponse->IsSuccess()) {
        transaction.state = State::Terminated; // the dialog repeats it until the ACK comes
    } else {
        // A refused INVITE waits for its ACK, over TCP too, but only UDP needs the answer
        // repeated. Linger would not do here, as it stops both timers.
        transaction.state = State::Completed;
        transaction.timeout.Start(clock_(), kSipTimeout);
        if (!transaction.reliable)
            transaction.retransmit.Start(clock_(), kSipT1);
    }
}

void SipTransactionLayer::SendLastResponse(const TSIPTransaction& transaction)
{
    const TSIPMsg* response = transaction.lastResponse.get();
    if (response && !user_.Send(*response))
        SIP_TRACE("[SIPUA] Send %d %s Response failed.\r\n", response->statusCode, response->reasonPhrase.c_str());
}

} // namespace korvane
