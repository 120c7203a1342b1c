// SIP dialogs (RFC 3261 §12): what later requests of a call need, in a table of fixed size.
// The user agent owns the table, runs the dialogs' timers and serialises all use.
#pragma once

#include "streaming/sip/sip_message.h"
#include "streaming/sip/sip_timer.h"

namespace korvane {

// Where the owner wants the media of a call that it answers.
struct SipMediaAddress {
    SocketAddress host;
    uint16_t videoPort = 0;
    uint16_t audioPort = 0;
};

struct TSIPDialog {
    enum class State { Free, Early, AwaitingAck, Confirmed };

    State state = State::Free;
    uint32_t sessionId = 0; // the owner's name for the dialog; never 0
    std::string callId;
    TSIPNameAddr localParty;
    TSIPNameAddr remoteParty;
    std::string remoteTarget;
    uint32_t localCSeq = 0;
    uint32_t remoteCSeq = 0; // of the peer's last INVITE; 0 before the first that we answered
    VUList<std::string> routes;
    int connection = -1;
    TSIPAuth credentials; // the last Digest answer sent in this call
    // A Contact may name a host: it is looked up once, not for every request and retransmission of the call.
    std::string resolvedUri;
    SocketAddress resolvedAddress; // not Valid() when the lookup failed
    SipTimer keepAlive;

    // Calls that we answer.
    SipMediaAddress media;
    SipMessagePtr unacknowledged2xx;
    bool reoffered = false; // that 2xx answers a new offer within the call
    SipTimer resend2xx;
    SipTimer ackTimeout;
};

class SipDialogTable {
public:
    explicit SipDialogTable(size_t count) : dialogs_(count) {}

    // Both give null when the table is full.
    TSIPDialog* ClientCreate(const TSIPMsg& invite, const TSIPMsg& response);
    TSIPDialog* ServerCreate(const TSIPMsg& invite, const TSIPMsg& response);

    // Takes the peer's side of a call that we placed from its response: early for a 1xx, else confirmed.
    static void Update(TSIPDialog& dialog, const TSIPMsg& invite, const TSIPMsg& response);
    static void Free(TSIPDialog& dialog) { dialog = {}; }

    TSIPDialog* FindBySessionId(uint32_t sessionId);
    // The dialog of one of our requests, or of a response to one.
    TSIPDialog* FindAsClient(const TSIPMsg& message) { return Find(message.callId, message.from, message.to); }
    // The dialog of one of the peer's requests.
    TSIPDialog* FindAsServer(const TSIPMsg& message) { return Find(message.callId, message.to, message.from); }
    // The dialog whose 2xx the sender of this INVITE has not received yet.
    TSIPDialog* FindAnswered(const TSIPMsg& invite);

    bool IsFull() const;
    std::vector<TSIPDialog>& All() { return dialogs_; }

private:
    TSIPDialog* Allocate(const TSIPMsg& invite);
    TSIPDialog* Find(std::string_view callId, const TSIPNameAddr& local, const TSIPNameAddr& remote);
    template <typename Predicate>
    TSIPDialog* FindInUse(Predicate matches);

    std::vector<TSIPDialog> dialogs_;
    uint32_t lastSessionId_ = 0;
};

} // namespace korvane
