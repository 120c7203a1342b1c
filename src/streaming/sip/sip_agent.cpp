// The user agent's creation, command queue, dialog timers and public functions.
#include "streaming/sip/sip_agent.h"

#include <utility>

#include "foundation/digest/auth.h"
#include "foundation/os/clock.h"
#include "streaming/sip/sip_trace.h"

namespace korvane {
namespace {

// Creates a SIP user agent behind a handle and drives it from its owner's calls. Apart from
// creation and release, the public functions run one member under the agent's lock and turn its
// outcome into a plain result. Requests other than ACK wait in a short queue until
// StartQueuedRequests gives them a transaction, so the owner has to keep calling
// SIPUA_CommandDeQueue, SIPUA_RecvSIPMessage, SIPUA_TimerCheck and SIPUA_ExecuteFSM for calls to
// progress. Dialog timers resend an unacknowledged 2xx, end a call whose ACK stays away and queue
// keep-alives. Events reach the owner through one callback, which runs while the lock is held.
constexpr size_t kCommandQueueSize = 10;
constexpr size_t kMessagesPerTransaction = 2;
constexpr SipTime kKeepAliveInterval = 35000;

SipTransactionCounts CountTransactions(const TSIPUAInitOptions& options)
{
    // With one session each way this gives 4 INVITE and 5 other server transactions, 2 INVITE and
    // 6 other client ones. The casts need counts that are not negative, since -1 would become a
    // huge size; IsValid rules that out before SIPUA_Initial constructs the agent.
    const auto answered = static_cast<size_t>(options.serverSessions);
    const auto placed = static_cast<size_t>(options.clientSessions);
    return {.inviteServer = 2 * answered + 2,
            .nonInviteServer = 3 * answered + 2,
            .inviteClient = 2 * placed,
            .nonInviteClient = 2 * (answered + placed) + 2};
}

size_t CountSessions(const TSIPUAInitOptions& options)
{
    return static_cast<size_t>(options.serverSessions) + static_cast<size_t>(options.clientSessions);
}

bool IsValid(const TSIPUAInitOptions& options)
{
    // A transport matters only for a side that has sessions, so with 0 server sessions any server
    // transport passes. The server side may use both transports, but a client needs a single one,
    // because it becomes the transport of the agent's own address.
    constexpr int kMaxSessions = 1000;
    const auto isSingle = [](SipTransportKind t) { return t == SipTransportKind::Tcp || t == SipTransportKind::Udp; };
    const auto inRange = [](int sessions) { return sessions >= 0 && sessions <= kMaxSessions; };
    return inRange(options.serverSessions) && inRange(options.clientSessions) &&
           (options.serverSessions == 0 || isSingle(options.serverTransport) ||
            options.serverTransport == SipTransportKind::Both) &&
           (options.clientSessions == 0 || isSingle(options.clientTransport)) && !HasControlCharacter(options.userName);
}

// Runs a member of the agent under its lock; false becomes kFailed.
template <typename Body>
Result Locked(HSIPUA agent, Body body)
{
    if (!agent)
        return kSipErrBadArgument;
    // Held until the body is done, callbacks included; calls from other threads wait meanwhile.
    const Lock lock{agent->Guard()};
    return CatchOutOfMemory([&] {
        if constexpr (std::is_void_v<decltype(body())>)
            return body(), kOk;
        else
            return body() ? kOk : kFailed;
    });
}

} // namespace

// Members are initialised in the order of their declaration, which puts clock_ and pool_ ahead of
// the layers that receive them here. Without client sessions the agent's own address falls back to
// UDP.
TSIPUA::TSIPUA(const TSIPUAInitOptions& options)
    : clock_{options.clock ? options.clock : SipClock{OSTime_GetTickMs64}},
      self_{options.clientSessions > 0 ? options.clientTransport : SipTransportKind::Udp,
            SocketAddress::Ipv4(options.local.Ipv4Value(), options.local.Port()), options.publicAddress,
            options.uriUserName, options.uriDomain},
      credentials_{options.userName, options.password},
      serverAuthentication_{options.serverAuthentication},
      pool_{kMessagesPerTransaction * CountTransactions(options).Total()},
      transport_{pool_, CountSessions(options) + 1, options.resolve},
      transactions_{*this, clock_, CountTransactions(options)},
      dialogs_{CountSessions(options)}
{
    commands_.reserve(kCommandQueueSize);
    // A destination needs both an address and a port; if either is unset, none is set here.
    if (!options.remote.IsAny() && options.remote.Port() != 0)
        transport_.SetDestination(options.remote);
}

void TSIPUA::SetCallback(SipUaCallback callback, void* context)
{
    callback_ = callback;
    callbackContext_ = context;
}

bool TSIPUA::SetSocket(Socket socket)
{
    // Add receives the configured port, and the value it leaves in port becomes the port of our
    // own address. A failed Add leaves that address as it was.
    uint16_t port = self_.local.Port();
    if (!transport_.Add(std::move(socket), port))
        return false;
    self_.local = self_.local.WithPort(port);
    return true;
}

Result TSIPUA::Raise(ESIPUACallbackType type, SipUaCallbackData& data)
{
    // With no callback set, every event reads as failed. data is not const, so the callback can
    // write its answer into it.
    return callback_ ? callback_(callbackContext_, type, data) : kFailed;
}

bool TSIPUA::Queue(SipMessagePtr request)
{
    // The eleventh request is refused. As it is taken by value, a caller that moved it in no
    // longer has it then, and must note beforehand what it wants to report.
    if (commands_.size() == kCommandQueueSize)
        return false;
    commands_.push_back(std::move(request));
    return true;
}

void TSIPUA::StartQueuedRequests()
{
    while (!commands_.empty()) {
        // Taken out of the queue before it starts, because ReportFailure can add to the same
        // queue: a failed INFO ends its dialog, which queues a BYE, and this loop then starts that
        // too. The request has to survive a failed StartRequest, as the report reads it.
        SipMessagePtr request = std::move(commands_.front());
        commands_.erase(commands_.begin());
        if (!transactions_.StartRequest(request)) {
            SIP_TRACE("[SIPUA] Add TU Event fail in CommandQueueCheck\r\n");
            ReportFailure(*request);
        }
    }
}

bool TSIPUA::AwaitsCallResponse()
{
    // The queue is searched as well as the transactions. Otherwise a call placed or ended a moment
    // ago, whose request has not been started, would seem settled. OPTIONS and INFO do not count.
    return std::ranges::any_of(std::array{kSipInvite, kSipCancel, kSipBye}, [&](std::string_view method) {
        return transactions_.FindPendingRequest(method) ||
               std::ranges::any_of(commands_, [&](const SipMessagePtr& request) { return request->method == method; });
    });
}

bool TSIPUA::Receive(SocketHandle socket)
{
    return transport_.Receive(socket, [this](SipMessagePtr message) { transactions_.Receive(std::move(message)); });
}

// The stop of a call must not wait for DNS at every BYE and retransmission: a lookup takes up to two seconds.
void TSIPUA::ComposeInDialog(TSIPMsg& request, std::string_view method, TSIPDialog& dialog)
{
    SIPDialog_ComposeRequest(request, method, self_, dialog);
    // The lookup is repeated only when the request URI differs from the last one. A failed lookup
    // is remembered too, as an empty address.
    if (request.requestUri != dialog.resolvedUri) {
        dialog.resolvedUri = request.requestUri;
        dialog.resolvedAddress = transport_.Resolve(request.requestUri).value_or(SocketAddress{});
    }
    request.destination = dialog.resolvedAddress;
}

bool TSIPUA::QueueInDialog(std::string_view method, TSIPDialog& dialog)
{
    SipMessagePtr request = pool_.GetAvailable();
    if (!request)
        return false;
    ComposeInDialog(*request, method, dialog);
    // Once the dialog holds credentials, a queued request carries its answer from the start. The
    // resulting auth goes back into the dialog, so that the next answer continues from it.
    if (dialog.credentials.kind != SipAuthKind::None) {
        SIPDigest_AddAnswer(*request, dialog.credentials, credentials_);
        dialog.credentials = request->auth;
    }
    return Queue(std::move(request));
}

bool TSIPUA::RemoveDialog(uint32_t sessionId)
{
    // Ends the call without an event, unlike Bye. The BYE is composed before Free, as it is built
    // from the dialog. The result tells whether the session existed: it is true even when no BYE
    // could be queued.
    TSIPDialog* dialog = dialogs_.FindBySessionId(sessionId);
    if (!dialog) {
        SIP_TRACE("[SIPUA] Cann't remove dialog. Dialog ID doesn't exist.\r\n");
        return false;
    }
    const bool queued = QueueInDialog(kSipBye, *dialog);
    if (!queued)
        SIP_TRACE("[SIPUA] Cann't send BYE message.\r\n");
    SipDialogTable::Free(*dialog);
    return true;
}

bool TSIPUA::Bye(uint32_t sessionId)
{
    if (!RemoveDialog(sessionId))
        return false;
    Report(ESIPUACallbackType::DialogEnded, {.sessionId = sessionId});
    return true;
}

void TSIPUA::StartKeepAlive(TSIPDialog& dialog)
{
    dialog.keepAlive.Start(clock_(), kKeepAliveInterval);
}

void TSIPUA::CheckTimers()
{
    transactions_.CheckTimers();
    // The loop relies on dialogs keeping their place in the table, since a check may end its own
    // dialog through Bye.
    for (TSIPDialog& dialog : dialogs_.All())
        CheckDialogTimers(dialog);
}

void TSIPUA::CheckDialogTimers(TSIPDialog& dialog)
{
    const SipTime now = clock_();
    // At most one timer acts per pass. The ACK timeout comes first and excludes the others,
    // because Bye frees the dialog.
    if (dialog.ackTimeout.IsDue(now)) {
        SIP_TRACE("Dialog ID %s wait ACK timeout, been terminated.\r\n", dialog.callId.c_str());
        Bye(dialog.sessionId);
    } else if (dialog.resend2xx.IsDue(now)) {
        Send(*dialog.unacknowledged2xx);
        dialog.resend2xx.RestartDoubled(now, kSipT2);
    } else if (dialog.keepAlive.IsDue(now)) {
        // Left running, the timer would be due again at every pass and queue INFO after INFO. If
        // none can be queued, the next attempt comes a full interval later.
        dialog.keepAlive.Stop(); // until the INFO is answered
        if (!QueueInDialog(kSipInfo, dialog)) {
            SIP_TRACE("[SIPUA] Send KeepAliveEvent fail!\r\n");
            StartKeepAlive(dialog);
        }
    }
}

Result SIPUA_Initial(HSIPUA* agent, const TSIPUAInitOptions* options)
{
    if (!agent || !options)
        return kSipErrBadArgument;
    *agent = nullptr;
    // Compared before any other option is read. From here on, every failure leaves the caller's
    // handle null.
    if (options->version != kSipUaVersion) {
        SIP_TRACE("[SIP UserAgent] Invalid Version\r\n");
        return kSipErrBadVersion;
    }
    if (!IsValid(*options))
        return kSipErrCreateFailed;
    return CatchOutOfMemory([&] { return *agent = new TSIPUA{*options}, kOk; }, kSipErrCreateFailed);
}

Result SIPUA_Release(HSIPUA* agent)
{
    if (!agent || !*agent)
        return kSipErrBadArgument;
    // Emptying the caller's handle makes a second release return kSipErrBadArgument. No lock is
    // taken, so no other call on this agent may be running.
    delete std::exchange(*agent, nullptr);
    return kOk;
}

Result SIPUA_SetCallback(HSIPUA agent, SipUaCallback callback, void* context)
{
    // A null callback is refused, so one that is set can be replaced but not removed.
    return callback ? Locked(agent, [&] { agent->SetCallback(callback, context); }) : kSipErrBadArgument;
}

Result SIPUA_SetCredentials(HSIPUA agent, std::string_view userName, std::string_view password)
{
    if (HasControlCharacter(userName))
        return kSipErrBadArgument;
    // The strings are built inside the body, where running out of memory turns into a result
    // instead of an exception.
    return Locked(agent, [&] { agent->SetCredentials({std::string{userName}, std::string{password}}); });
}

Result SIPUA_SetSocket(HSIPUA agent, Socket socket)
{
    return socket ? Locked(agent, [&] { return agent->SetSocket(std::move(socket)); }) : kSipErrBadArgument;
}

SocketHandle SIPUA_GetSocket(HSIPUA agent)
{
    SocketHandle socket = kInvalidSocket;
    // The outcome is whether a socket was found.
    IgnoreResult(Locked(agent, [&] { socket = agent->FirstSocket(); }));
    return socket;
}

Result SIPUA_Options(HSIPUA agent, std::string_view target)
{
    return Locked(agent, [&] { return agent->Options(target); });
}

Result SIPUA_Invite(HSIPUA agent, std::string_view target, std::string_view offer)
{
    // kOk means that the request is queued, no more; the outcome of the call arrives as an event.
    return Locked(agent, [&] { return agent->Invite(target, offer); });
}

Result SIPUA_Cancel(HSIPUA agent, std::string_view target)
{
    return Locked(agent, [&] { return agent->Cancel(target); });
}

Result SIPUA_RemoveDialog(HSIPUA agent, uint32_t sessionId)
{
    return Locked(agent, [&] { return agent->RemoveDialog(sessionId); });
}

Result SIPUA_Bye(HSIPUA agent, uint32_t sessionId)
{
    return Locked(agent, [&] { return agent->Bye(sessionId); });
}

bool SIPUA_AwaitsCallResponse(HSIPUA agent)
{
    // A null agent also gives false, just like a call that is settled.
    return Locked(agent, [&] { return agent->AwaitsCallResponse(); }) == kOk;
}

Result SIPUA_RecvSIPMessage(HSIPUA agent, SocketHandle socket)
{
    return socket == kInvalidSocket ? kSipErrBadArgument : Locked(agent, [&] { return agent->Receive(socket); });
}

Result SIPUA_CommandDeQueue(HSIPUA agent)
{
    return Locked(agent, [&] { agent->StartQueuedRequests(); });
}

Result SIPUA_TimerCheck(HSIPUA agent)
{
    return Locked(agent, [&] { agent->CheckTimers(); });
}

Result SIPUA_ExecuteFSM(HSIPUA agent)
{
    return Locked(agent, [&] { agent->Execute(); });
}

} // namespace korvane
