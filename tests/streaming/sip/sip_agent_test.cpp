// The user agent against a scripted peer, on a clock that the test moves.
#include <gtest/gtest.h>

#include <utility>

#include "foundation/base/bytes.h"
#include "foundation/digest/auth.h"
#include "streaming/sip/sip_agent.h"
#include "streaming/sip/sip_builders.h"
#include "streaming/sip/sip_digest.h"
#include "streaming/sip/sip_transport.h"
#include "streaming/sip/sip_ua.h"
#include "support/process.h"

namespace korvane {
namespace {

using enum ESIPUACallbackType;

// One agent talks to one scripted peer over loopback UDP. A test injects messages with Deliver or
// Answer, or moves the clock with Advance; each of these ends in Step, which drives the agent and
// files what reached the peer in `sent_`. The test then compares News() with the expected sequence
// of messages and `raised_` with the expected callbacks.
class SipAgentTest : public ::testing::Test {
protected:
    void SetUp() override { Create(); }
    void TearDown() override { IgnoreResult(SIPUA_Release(&agent_)); }

    // Tests also call this to start over with a fresh agent or other options. The agent and its
    // port are new, but `now_`, `sent_`, `reported_`, `raised_` and `session_` carry over, so a
    // test that has already run a call must discard the old news and look only at the end of
    // `raised_`.
    void Create(bool serverAuthentication = false)
    {
        // In SetUp the handle is still null; on later calls the old agent must go before its
        // handle is overwritten.
        IgnoreResult(SIPUA_Release(&agent_));
        agentAddress_ = SocketAddress::Loopback(AddressFamily::Ipv4, test::FreePort());
        // The clock and the resolver call back into this fixture, so the agent has to be released
        // while the fixture still lives, as TearDown does. The quotation mark in the user name
        // needs escaping inside a quoted Digest field.
        const TSIPUAInitOptions options{.serverSessions = 1,
                                        .clientSessions = 1,
                                        .serverAuthentication = serverAuthentication,
                                        .local = agentAddress_,
                                        .uriUserName = "me",
                                        .uriDomain = "here",
                                        .userName = "ro\"ot",
                                        .password = "pw",
                                        .clock = [this] { return now_; },
                                        .resolve = [this](std::string_view uri) { return Resolve(uri); }};
        ASSERT_EQ(SIPUA_Initial(&agent_, &options), kOk);
        ASSERT_EQ(SIPUA_SetSocket(agent_, Socket::Open(AddressFamily::Ipv4, SocketKind::Udp)), kOk);
        // `self` is the fixture passed to SIPUA_SetCallback below. The HA1 is filled in whatever
        // the event is, so when the agent has to check a caller it finds the one for "guest" with
        // the password "pw". A zero session id leaves the last known one in place.
        const SipUaCallback record = [](void* self, ESIPUACallbackType type, SipUaCallbackData& data) {
            static_cast<SipAgentTest*>(self)->raised_.push_back(type);
            if (data.sessionId != 0)
                static_cast<SipAgentTest*>(self)->session_ = data.sessionId;
            data.ha1 = DigestHa1("guest", "uxcwcserv_fnfxzd", "pw");
            return kOk;
        };
        EXPECT_EQ(kOk, SIPUA_SetCallback(agent_, record, this));
    }

    // The peer also goes by a name, which costs a lookup each time.
    std::optional<SocketAddress> Resolve(std::string_view uri)
    {
        // A URI with a plain address is parsed without being counted, so `lookups_` measures
        // lookups of the name alone.
        if (uri.find(kPeerName) == uri.npos)
            return SIPMsg_URIToAddress(uri);
        ++lookups_;
        return peer_.LocalAddress();
    }

    // Loopback delivers at once, so after this all that the agent had to say is in `sent_`.
    void Step()
    {
        // Receiving comes first and the state machine last, so what a later stage leaves behind is
        // taken up by an earlier one in the next pass.
        for (int pass = 0; pass < 3; ++pass) {
            EXPECT_EQ(kOk, SIPUA_RecvSIPMessage(agent_, SIPUA_GetSocket(agent_)));
            EXPECT_EQ(kOk, SIPUA_CommandDeQueue(agent_));
            EXPECT_EQ(kOk, SIPUA_TimerCheck(agent_));
            EXPECT_EQ(kOk, SIPUA_ExecuteFSM(agent_));
        }
        std::array<uint8_t, 2000> datagram;
        // Receive has to return at once when the socket is empty, or this loop would not end. The
        // entry is appended before parsing and the result is not looked at, so a datagram that
        // fails to parse still counts as a message in `sent_`.
        for (IoResult got; (got = peer_.Receive(datagram)).Ok();) {
            size_t consumed = 0;
            SIPMsg_Parse(sent_.emplace_back(), AsText({datagram.data(), got.count}), SipTransportKind::Udp, consumed);
        }
    }

    // The message leaves from the peer's own socket, so its source address is the one the agent
    // has been calling. A failed ASSERT leaves only this function: no Step runs, and the test
    // carries on.
    void Deliver(const TSIPMsg& message)
    {
        std::string text;
        ASSERT_TRUE(SIPMsg_Compose(message, text));
        peer_.SendTo(AsBytes(text), agentAddress_);
        Step();
    }

    // `request` is a copy, so a caller may pass `sent_.back()` although the Step inside Deliver
    // makes that vector grow.
    void Answer(TSIPMsg request, int status, const TSIPAuth& challenge = {})
    {
        TSIPMsg response;
        SIPTU_ComposeResponse(response, request, status);
        // A 100 carries no To tag and so sets up no dialog. Every other status uses the same tag,
        // so a repeated 200, or a 200 after a 180, falls into the same dialog.
        response.to.tag = status == kSipTrying ? "" : "peer";
        // Without a Contact the agent learns no new target, so its later requests keep to the URI
        // of the INVITE.
        response.contact = {};
        response.auth = challenge;
        Deliver(response);
    }

    // The result is the newest entry of `sent_`, which is the INVITE only if the agent did send
    // it. A test that expects nothing to go out must call SIPUA_Invite itself, since back() on an
    // empty vector is undefined.
    TSIPMsg Invite()
    {
        EXPECT_EQ(SIPUA_Invite(agent_, target_, "v=0\r\n"), kOk);
        Step();
        return sent_.back();
    }

    // Nothing is sent here. Delivering the returned object twice plays a retransmission, because
    // the branch stays the same.
    TSIPMsg PeerInvite() const
    {
        TSIPMsg invite;
        SIPMsg_ComposeInvite(invite, {SipTransportKind::Udp, peer_.LocalAddress(), {}, "peer", "there"}, "me@here",
                             "v=0");
        return invite;
    }

    // What the agent has sent since the last call, as methods and status codes.
    std::string News()
    {
        std::string news;
        // `reported_` stays at the end, so a second call returns an empty string until more is
        // sent. Tests also call News() just to drop what came before.
        for (; reported_ < sent_.size(); ++reported_) {
            const TSIPMsg& message = sent_[reported_];
            news +=
                (news.empty() ? "" : " ") + (message.IsRequest() ? message.method : std::to_string(message.statusCode));
        }
        return news;
    }

    // The extra millisecond carries the clock just past a timer. For a gap of 480, Advance(479)
    // moves it by 480, when the agent must still be silent, and Advance(0) adds the 481st, when it
    // must have sent.
    void Advance(SipTime duration)
    {
        now_ += duration + 1;
        Step();
    }

    // Nonce and realm are fixed, so two challenges differ only in their kind and in the stale
    // flag.
    static TSIPAuth Challenge(SipAuthKind kind, bool stale = false)
    {
        return {.kind = kind, .nonce = "n", .realm = "r", .stale = stale};
    }

    // This has to be declared before `target_`, whose initialiser reads the port.
    Socket peer_ = Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4));
    std::string target_ = "cam@127.0.0.1:" + std::to_string(peer_.LocalAddress().Port());
    SocketAddress agentAddress_;
    HSIPUA agent_ = nullptr;
    SipTime now_ = 1000;
    std::vector<TSIPMsg> sent_;
    size_t reported_ = 0;
    std::vector<ESIPUACallbackType> raised_;
    uint32_t session_ = 0;
    static constexpr std::string_view kPeerName = "camera.example";
    int lookups_ = 0;
};

TEST_F(SipAgentTest, RepeatsAnInviteEverMoreSlowlyAndGivesUp)
{
    Invite();
    // Each gap doubles without a ceiling, unlike the gaps of other requests in the next test.
    for (const SipTime gap : {480, 960, 1920, 3840, 7680, 15360}) {
        News();
        Advance(gap - 1);
        EXPECT_EQ(News(), "") << gap;
        Advance(0);
        EXPECT_EQ(News(), "INVITE") << gap;
    }
    // The six gaps, each with its extra millisecond, add up to 30246 ms. This step reaches 30717
    // and the next one 30728, so the agent gives up between the two, which fits 64 times the first
    // gap, 30720.
    Advance(470);
    EXPECT_TRUE(raised_.empty());
    Advance(10);
    EXPECT_EQ(raised_, std::vector{SendFailed});
    EXPECT_FALSE(SIPUA_AwaitsCallResponse(agent_));
}

TEST_F(SipAgentTest, RepeatsOtherRequestsAtLeastEveryFourSeconds)
{
    EXPECT_EQ(kOk, SIPUA_Options(agent_, target_));
    Step();
    // The gaps double up to 3840 and then stay at 3900.
    for (const SipTime gap : {480, 960, 1920, 3840, 3900, 3900}) {
        News();
        Advance(gap - 1);
        EXPECT_EQ(News(), "") << gap;
        Advance(0);
        EXPECT_EQ(News(), "OPTIONS") << gap;
    }
    // A provisional answer is not reported; the 501 that follows is, and it counts as an answer
    // like any other. Its repeat must neither raise a second event nor start the request again.
    Answer(sent_.back(), kSipTrying);
    EXPECT_TRUE(raised_.empty());
    Answer(sent_.back(), kSipNotImplemented);
    Answer(sent_.back(), kSipNotImplemented);
    Advance(kSipTimeout);
    EXPECT_EQ(News(), "");
    EXPECT_EQ(raised_, std::vector{OptionsAnswered});
}

TEST_F(SipAgentTest, AcknowledgesRepeatedFinalResponsesButReportsThemOnce)
{
    // The refused call comes first because an accepted one would still be up when the next INVITE
    // went out.
    for (const auto& [status, report] : {std::pair{kSipBusyHere, InviteRefused}, {kSipOk, InviteAccepted}}) {
        const TSIPMsg invite = Invite();
        Answer(invite, status);
        Answer(invite, status);
        EXPECT_EQ(News(), "INVITE ACK ACK");
        // The ACK for a refusal belongs to the INVITE's transaction and shares its branch, while
        // the ACK for a 2xx is a transaction of its own with a new branch.
        EXPECT_EQ(sent_.back().via.branch == invite.via.branch, status == kSipBusyHere);
        EXPECT_EQ(sent_.back().requestUri, invite.requestUri);
        // The exchange also empties `raised_` for the next round.
        EXPECT_EQ(std::exchange(raised_, {}), std::vector{report});
    }
}

TEST_F(SipAgentTest, AnswersOneChallengeAndTwoStaleOnes)
{
    Invite();
    // The first challenge and the next two, which are stale, each bring a new INVITE. The fourth
    // is stale as well but gets only its ACK, and the call is reported as refused. `sent_.back()`
    // is the newest INVITE each time, since it goes out after the ACK.
    for (const bool stale : {false, true, true, true})
        Answer(sent_.back(), kSipUnauthorized, Challenge(SipAuthKind::WwwAuthenticate, stale));
    EXPECT_EQ(News(), "INVITE ACK INVITE ACK INVITE ACK INVITE ACK");
    // `sent_[1]` is the ACK, so index 2 is the first INVITE that carries credentials.
    EXPECT_EQ(sent_[2].cseq.number, sent_[0].cseq.number + 1);
    EXPECT_NE(sent_[2].via.branch, sent_[0].via.branch);
    EXPECT_EQ(sent_[2].auth.userName, "ro\"ot");
    EXPECT_EQ(raised_, std::vector{AuthRefused});

    Answer(Invite(), kSipUnauthorized);
    EXPECT_EQ(raised_, (std::vector{AuthRefused, AuthRefused})) << "no usable challenge";
}

// A camera that has dropped the call may answer its keep-alive with any refusal, and the user would talk into nothing.
TEST_F(SipAgentTest, KeepAliveEndsTheCallOnAnyFinalAnswerButSuccess)
{
    // The zero at the end stands for no answer at all; the ternary below then lets the request
    // time out.
    for (const int last : {kSipRequestTimeout, kSipCallDoesNotExist, kSipForbidden, kSipServerInternalError,
                           kSipNotImplemented, kSipMultipleChoices, kSipUnauthorized, SipStatus{}}) {
        Create();
        // The 407 leaves the agent with proxy credentials, which the first INFO must carry
        // unasked. The direct 200, with no ringing before it, matters too: a peer that rang gets
        // no INFO.
        Answer(Invite(), kSipProxyAuthenticationRequired, Challenge(SipAuthKind::ProxyAuthenticate));
        Answer(sent_.back(), kSipOk);
        News();
        Advance(34999);
        EXPECT_EQ(News(), "");
        Advance(0);
        EXPECT_EQ(sent_.back().auth.kind, SipAuthKind::ProxyAuthorization);
        // The stored answer has not used up the retry, and the retry counts in the dialog's sequence.
        Answer(sent_.back(), kSipUnauthorized, Challenge(SipAuthKind::WwwAuthenticate));
        const uint32_t retried = sent_.back().cseq.number;
        Answer(sent_.back(), kSipTrying);
        Answer(sent_.back(), kSipOk);
        // The 200 to the retried INFO starts the wait anew. The three INFOs are the first, its
        // retry and this next one, which now carries the credentials from the 401 instead of the
        // proxy's.
        Advance(35000);
        EXPECT_EQ(News(), "INFO INFO INFO");
        EXPECT_EQ(sent_.back().cseq.number, retried + 1);
        EXPECT_EQ(sent_.back().auth.kind, SipAuthKind::Authorization);

        // The 401 comes without a challenge here, so it cannot be retried and ends the call like
        // the rest. The timeout is passed in one leap, so no repeated INFO shows up before the
        // BYE.
        last != 0 ? Answer(sent_.back(), last) : Advance(kSipTimeout);
        EXPECT_EQ(News(), "BYE") << last;
        EXPECT_EQ(raised_.back(), ByeSent);
    }
}

TEST_F(SipAgentTest, LooksUpThePeersContactOncePerCall)
{
    for (int call = 1; call <= 2; ++call) {
        const TSIPMsg invite = Invite();
        TSIPMsg accepted;
        SIPTU_ComposeResponse(accepted, invite, kSipOk);
        accepted.to.tag = "peer" + std::to_string(call);
        accepted.contact = {.uri = "sip:cam@" + std::string{kPeerName} + ";transport=udp"};
        Deliver(accepted);
        // The repeated 200 must bring a second ACK but no second lookup.
        Deliver(accepted);
        Advance(35000);
        Answer(sent_.back(), kSipOk);
        {
            // Bye is called on the agent object itself, so the test takes the lock. The block
            // gives it back before Step drives the agent again.
            const Lock lock{agent_->Guard()};
            ASSERT_TRUE(agent_->Bye(session_));
        }
        Step();
        // The BYE stays unanswered, so three repeats follow the first one, and each needs the
        // peer's address again.
        for (const SipTime gap : {480, 960, 1920})
            Advance(gap);
        EXPECT_EQ(News(), "INVITE ACK ACK INFO BYE BYE BYE BYE") << "all reached the peer by its name";
        EXPECT_EQ(lookups_, call);
    }
}

TEST_F(SipAgentTest, APeerThatRangGetsNoKeepAlive)
{
    const TSIPMsg invite = Invite();
    Answer(invite, kSipRinging);
    // Ringing has ended the repeats and the short timeout of the INVITE, so twice that time passes
    // without a sound.
    Advance(2 * kSipTimeout);
    Answer(invite, kSipOk);
    Advance(100000);
    EXPECT_EQ(News(), "INVITE ACK");
    EXPECT_EQ(raised_, (std::vector{EarlyDialog, InviteAccepted}));
}

TEST_F(SipAgentTest, CancelsACallThatRangAndThenFellSilent)
{
    const TSIPMsg invite = Invite();
    Answer(invite, kSipTrying);
    Advance(kSipTimerC - 1);
    Answer(invite, kSipRinging); // each provisional answer gives the peer the time again
    Advance(kSipTimerC - 1);
    EXPECT_EQ(News(), "INVITE");
    EXPECT_EQ(raised_, std::vector{EarlyDialog});

    // This is the first millisecond beyond the wait that the 180 renewed. The failure is raised
    // along with the CANCEL, before the peer has said anything to it.
    Advance(0);
    const TSIPMsg cancel = sent_.back();
    EXPECT_EQ(News(), "CANCEL");
    EXPECT_EQ(cancel.via.branch, invite.via.branch);
    EXPECT_EQ(raised_.back(), SendFailed);
    Answer(cancel, kSipOk);
    // The refusal of the INVITE still needs its ACK, though the call has already been reported as
    // failed.
    Answer(invite, kSipRequestTerminated);
    EXPECT_EQ(News(), "ACK");
    EXPECT_EQ(raised_, (std::vector{EarlyDialog, SendFailed})) << "reported once";
    EXPECT_FALSE(SIPUA_AwaitsCallResponse(agent_));

    // A peer that ignores the CANCEL too is given up all the same.
    Answer(Invite(), kSipRinging);
    Advance(kSipTimerC);
    Advance(kSipTimeout);
    EXPECT_FALSE(SIPUA_AwaitsCallResponse(agent_));
    EXPECT_EQ(raised_.back(), SendFailed);
}

TEST_F(SipAgentTest, StrangersCannotCrowdOutThePeersBye)
{
    Answer(Invite(), kSipOk);
    const TSIPMsg ack = sent_.back();
    EXPECT_EQ(News(), "INVITE ACK");
    EXPECT_EQ(raised_, std::vector{InviteAccepted});

    // Each answered request lingers for half a minute; far more come than there are places for them.
    const Socket stranger = Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4));
    // The answers go to the stranger's socket and so do not appear in News().
    for (int i = 0; i < 50; ++i) {
        TSIPMsg options;
        SIPMsg_ComposeOptions(options, {SipTransportKind::Udp, stranger.LocalAddress(), {}, "x", "there"}, "me@here");
        std::string text;
        ASSERT_TRUE(SIPMsg_Compose(options, text));
        stranger.SendTo(AsBytes(text), agentAddress_);
        Step();
    }

    // The agent's ACK already holds the Call-ID and both tags. Seen from the peer, From and To
    // change places, the sequence number is the peer's own and so independent of the agent's, and
    // a fresh branch makes it a new transaction.
    TSIPMsg bye = ack;
    std::swap(bye.from, bye.to);
    bye.method = bye.cseq.method = kSipBye;
    bye.cseq.number = 1;
    bye.requestUri = "sip:me@" + agentAddress_.HostText();
    bye.via = {.transport = SipTransportKind::Udp,
               .host = "127.0.0.1",
               .port = peer_.LocalAddress().Port(),
               .branch = SIPMsg_MakeBranch()};
    Deliver(bye);
    EXPECT_EQ(News(), "200");
    EXPECT_EQ(raised_.back(), DialogEnded);
}

// An answer follows no host that the request names, for that would let anyone aim our answers at a third host.
TEST_F(SipAgentTest, AnswersGoBackToTheHostThatAsked)
{
    const Socket sender = Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4));
    const SocketAddress thirdHost = SocketAddress::Ipv4(0x7F000002, sender.LocalAddress().Port());
    for (const uint16_t rport : {0, 1}) {
        TSIPMsg options;
        SIPMsg_ComposeOptions(options, {SipTransportKind::Udp, thirdHost, {}, "x", "there"}, "me@here");
        options.via.rport = rport;
        std::string text;
        ASSERT_TRUE(SIPMsg_Compose(options, text));
        sender.SendTo(AsBytes(text), agentAddress_);
        Step();
        std::array<uint8_t, 2000> datagram;
        // This wait runs on real time, not on `now_`.
        ASSERT_EQ(sender.WaitReadable(5000), WaitStatus::Ready) << rport;
        EXPECT_TRUE(AsText({datagram.data(), sender.Receive(datagram).count}).starts_with("SIP/2.0 200 ")) << rport;
    }
}

TEST_F(SipAgentTest, CancelsOnlyOnceThePeerHasAnswered)
{
    Invite();
    // Nothing has come back yet, so no CANCEL may go out. The call is dropped quietly instead: the
    // INVITE is not repeated and no event is raised.
    ASSERT_EQ(SIPUA_Cancel(agent_, target_), kOk);
    Advance(kSipT1);
    EXPECT_EQ(News(), "INVITE");
    EXPECT_FALSE(SIPUA_AwaitsCallResponse(agent_));

    const TSIPMsg invite = Invite();
    ASSERT_EQ(SIPUA_Cancel(agent_, target_), kOk);
    // The 100 is the first sign of the peer, and it releases the CANCEL that was held back.
    Answer(invite, kSipTrying);
    const TSIPMsg cancel = sent_.back();
    EXPECT_EQ(cancel.via.branch, invite.via.branch);
    Answer(invite, kSipOk);
    EXPECT_EQ(News(), "INVITE CANCEL ACK BYE") << "the 2xx crossed the CANCEL";
    Answer(sent_.back(), kSipOk);
    // The BYE is done, but the CANCEL still waits for its own answer, and both have to finish.
    EXPECT_TRUE(SIPUA_AwaitsCallResponse(agent_));
    Answer(cancel, kSipOk);
    EXPECT_FALSE(SIPUA_AwaitsCallResponse(agent_));
    EXPECT_EQ(raised_, std::vector{ByeSent});
}

TEST_F(SipAgentTest, RefusesWhatItCannotSendWhole)
{
    // The call returns kOk because the size shows only when the message is built; the failure then
    // arrives as an event in Step.
    EXPECT_EQ(kOk, SIPUA_Invite(agent_, target_, std::string(1200, 'x')));
    Step();
    EXPECT_EQ(News(), "");
    EXPECT_EQ(raised_, std::vector{SendFailed});

    // No Step runs in between to work these off, so the eleventh finds no room.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(SIPUA_Options(agent_, target_), kOk);
    EXPECT_EQ(SIPUA_Options(agent_, target_), kFailed);
}

TEST_F(SipAgentTest, RepeatsItsAnswerToACallUntilItGivesUp)
{
    const TSIPMsg invite = PeerInvite();
    Deliver(invite);
    Deliver(invite);
    // The first copy brings the 180 and the 200, the second only the 200 again.
    EXPECT_EQ(News(), "180 200 200");
    Advance(480);
    Advance(960);
    EXPECT_EQ(News(), "200 200");
    // No ACK has come, so the agent ends the call itself.
    Advance(kSipTimeout);
    EXPECT_EQ(News(), "BYE");
    EXPECT_EQ(raised_, (std::vector{SdpRequest, DialogEnded, ByeSent}));
}

TEST_F(SipAgentTest, AnswersANewOfferWithinTheCallWithoutRinging)
{
    TSIPMsg request = PeerInvite();
    const uint32_t first = request.cseq.number;
    // The fresh branch makes each request a new transaction; `later` is its distance from the
    // first sequence number.
    const auto send = [&](std::string_view method, uint32_t later) {
        request.method = request.cseq.method = method;
        request.cseq.number = first + later;
        request.via.branch = SIPMsg_MakeBranch();
        Deliver(request);
    };
    Deliver(request);
    // This takes over the agent's tag, which places the following requests inside the dialog.
    request.to = sent_.back().to;
    send(kSipAck, 0);
    send(kSipInvite, 1);
    send(kSipAck, 1);
    EXPECT_EQ(News(), "180 200 200");
    EXPECT_EQ(raised_, (std::vector{SdpRequest, DialogConfirmed, Reoffer}));

    // The number was used by the last INVITE, but the branch is new, so this is no retransmission
    // and must be refused.
    send(kSipInvite, 1);
    EXPECT_EQ(News(), "500") << "out of order";
    request.to.tag = "unknown";
    send(kSipInvite, 2);
    EXPECT_EQ(News(), "481");
}

TEST_F(SipAgentTest, ChallengesCallersWhenAsked)
{
    Create(true);
    TSIPMsg request = PeerInvite();
    // `challenge` may refer to an entry of `sent_`, so it is used up before Deliver makes that
    // vector grow.
    const auto sendAgain = [&](std::string_view method, const TSIPAuth& challenge, const char* password) {
        request.method = request.cseq.method = method;
        request.via.branch = SIPMsg_MakeBranch();
        SIPDigest_AddAnswer(request, TSIPAuth{challenge}, {"guest", password});
        Deliver(request);
    };
    Deliver(request);
    sendAgain(kSipInvite, sent_.back().auth, "wrong");
    EXPECT_FALSE(sent_.back().auth.stale);
    // This must be a copy, because it is used again after `sent_` has grown. The same nonce serves
    // the INVITE, the ACK and the first BYE.
    const TSIPAuth challenge = sent_.back().auth;
    sendAgain(kSipInvite, challenge, "pw");
    request.to = sent_.back().to;
    sendAgain(kSipAck, challenge, "pw");
    EXPECT_EQ(raised_.back(), DialogConfirmed);
    sendAgain(kSipBye, challenge, "pw");
    sendAgain(kSipBye, challenge, "pw");
    EXPECT_EQ(News(), "401 401 180 200 200 401");
    EXPECT_TRUE(sent_.back().auth.stale) << "the BYE spent the nonce";
}

} // namespace
} // namespace korvane
