// The SIP client against user agents that we did not write.
#include "streaming/sip/sip_client.h"

#include <thread>

#include "foundation/os/clock.h"
#include "streaming/sip/sip_builders.h"
#include "support/sipp.h"

namespace korvane::test {
namespace {

using namespace sipp;
using enum ESIPUAClientEvent;

// Drives a client the way the streaming client does: OPTIONS, then the call.
class Caller {
public:
    // The OPTIONS request goes out from the constructor, so the peer must be listening before a
    // Caller is made. The client keeps `this` for its clock and its events, so a Caller has to
    // stay where it was built.
    explicit Caller(SipTransportKind transport = SipTransportKind::Udp, const char* password = kPassword)
    {
        const TSIPUAClientInitOptions options{.local = address_,
                                              .transport = transport,
                                              .uriUserName = "viewer",
                                              .uriDomain = "127.0.0.1",
                                              .rtpAudioPort = 5556,
                                              .userName = kUser,
                                              .password = password,
                                              .clock = [this] { return now_; }};
        EXPECT_EQ(SIPUAClient_Initial(&client_, &options), kOk);
        const SIPUAClientEventProc forward = [](void* self, ESIPUAClientEvent event, SipUaClientEventData& data) {
            return static_cast<Caller*>(self)->OnEvent(event, data);
        };
        EXPECT_EQ(kOk, SIPUAClient_SetCallback(client_, forward, this));
        EXPECT_EQ(SIPUAClient_SendOptions(client_, &target_), kOk);
    }
    ~Caller() { IgnoreResult(SIPUAClient_Release(&client_)); }

    // The client's clock follows the wall's, or, while told to hurry, runs a second ahead at every pass.
    bool RunUntil(const std::function<bool()>& done)
    {
        return WaitUntil([&] {
            // After a hurry `now_` is ahead of the wall clock. The maximum then holds it still
            // until real time catches up, so the client never sees time run backwards.
            now_ = hurry ? now_ + 1000 : std::max(now_, OSTime_GetTickMs64());
            // The client works first and the condition is checked after it, so each check sees
            // what that pass brought about.
            return IgnoreResult(SIPUAClient_Process(client_)), done();
        });
    }
    // Events from before the call count too, so this also succeeds for one that has already been
    // recorded.
    bool RunUntil(ESIPUAClientEvent event)
    {
        return RunUntil([&] { return std::ranges::count(events, event) > 0; });
    }
    // This goes on serving the client until it expects no more answers, so that a peer waiting for
    // a last message still gets it.
    bool Finish()
    {
        return RunUntil([&] { return !SIPUAClient_AwaitsCallResponse(client_); });
    }
    bool HangUp() { return SIPUAClient_HangUp(client_) == kOk && Finish(); }
    Result Dial(const TSIPUAClientSDPParams& media = {})
    {
        return SIPUAClient_Dial(client_, &target_, &media, nullptr);
    }
    const SocketAddress& Address() const { return address_; }

    std::vector<ESIPUAClientEvent> events;
    bool hurry = false;
    // When set, each request for sound blocks the client for 80 ms.
    bool waitsForSound = false;
    int statusCode = 0;
    // With zero, no sound is offered at all. A large number keeps the sound running for as long as
    // the call lasts.
    uint32_t packetsToSend = 0;
    uint32_t packetsSent = 0;

private:
    // The two audio events drive the sending of sound and are left out of `events`, so tests can
    // compare that list exactly.
    Result OnEvent(ESIPUAClientEvent event, SipUaClientEventData& data)
    {
        if (event == AudioWanted) {
            if (waitsForSound) // as the talk queue does, for one packet every 80 ms
                std::this_thread::sleep_for(std::chrono::milliseconds(80));
            // The capture time follows the number of packets, not the clock: with 13 packets sent
            // it is 1040 ms, passed on as 1 s and 40 ms.
            const uint32_t captureMs = 80 * packetsSent;
            // The 12 is where the sound begins in the buffer, which leaves room for the RTP header
            // in front. `audio_` is a member because the client reads it through a pointer after
            // this function has returned.
            audio_ = {packet_, 12, captureMs / 1000, captureMs % 1000};
            // A packet holds 640 bytes, which is 80 ms at 8000 bytes a second. At least 70 ms of
            // real time must pass between two packets; until then `data.audio` is left alone and
            // nothing is sent.
            if (packetsSent < packetsToSend && OSTime_GetTickMs() - lastSentMs_ >= 70)
                data.audio = &audio_;
        } else if (event == AudioDone) {
            // A packet counts only once the client reports that it is done with it.
            ++packetsSent;
            lastSentMs_ = OSTime_GetTickMs();
        } else {
            events.push_back(event);
            statusCode = data.statusCode;
        }
        // Any answer to the OPTIONS leads to the call, even a refusal, and the result of dialling
        // goes back to the client.
        return event == OptionsAnswered ? Dial() : kOk;
    }

    const SocketAddress address_ = SocketAddress::Loopback(AddressFamily::Ipv4, FreePort());
    // The user name has a blank, a > and a byte beyond ASCII, which must be escaped in a URI: it
    // is sent as 00%2002%3e%d1.
    const TSIPUAClientRequestURI target_{"00 02>\xD1", "127.0.0.1", 5060};
    HSIPUAClient client_ = nullptr;
    SipTime now_ = OSTime_GetTickMs64();
    Bytes packet_ = Bytes(12 + 640, 0xFF);
    TSIPUAClientAudioBuffer audio_;
    uint32_t lastSentMs_ = 0;
};

TEST(SipClient, ConnectsAndHangsUp)
{
    // The class [^-] keeps Proxy-Authorization from matching. The first BYE already carries the
    // credentials of the call, is challenged with another nonce, and must come again with an
    // answer to that one.
    const std::string challengedBye = Expect("BYE", Matching("[^-]Authorization: Digest")) +
                                      ReplyInCall("401 Unauthorized", Challenge("realm=\"camera\", nonce=\"new\"")) +
                                      ExpectVerified("BYE", Matching("nonce=.new.")) + ReplyInCall("200 OK");
    // Each script is the peer's side of one whole call. In "qop list" the nonce count goes from 1
    // on the INVITE to 2 on the BYE, as the same nonce is used again. "large answer" has a header
    // of 1900 characters and then an SDP of over 1500, so neither may be cut short.
    const struct {
        const char* name;
        std::string call;
        SippOptions options = {};
    } cases[] = {
        {"plain", Expect("INVITE", Matching("^INVITE sip:00%2002%3e%d1@127.0.0.1:5060 ")) + Accept() + AwaitBye()},
        {"407", Expect("INVITE") + Refuse("407 Proxy", "Proxy-Authenticate: Digest realm=\"p\", nonce=\"1\"\n") +
                    Expect("INVITE", Matching("Proxy-Authorization: Digest username=.root.")) + Accept() + AwaitBye()},
        {"challenged OPTIONS",
         ChallengeThenAccept() + AwaitBye(),
         {Reply("401 Unauthorized", Challenge()) + ExpectVerified("OPTIONS") + Reply("200 OK")}},
        {"refused OPTIONS", ChallengeThenAccept() + AwaitBye(), {Reply("405 Method Not Allowed")}},
        {"realm with blanks", ChallengeThenAccept(Challenge("realm=\"the front door\", nonce=\"1\"")) + AwaitBye()},
        {"long nonce",
         ChallengeThenAccept(Challenge("realm=\"r\", nonce=\"" + std::string(300, 'n') + '"')) + AwaitBye()},
        {"qop list", Expect("INVITE") + Refuse("401 No", Challenge("realm=\"r\", nonce=\"1\", qop=\"auth,auth-int\"")) +
                         ExpectVerified("INVITE", Matching("qop=auth,nc=00000001")) + Accept() +
                         ExpectVerified("BYE", Matching("nc=00000002")) + ReplyInCall("200 OK")},
        {"challenged BYE", ChallengeThenAccept() + challengedBye},
        {"large answer", Expect("INVITE") + Reply("180 Ringing", "X-Filler: " + std::string(1900, 'x') + '\n') +
                             Accept("sendrecv\na=filler:" + std::string(1500, 'x')) + AwaitBye()},
        {"TCP", ChallengeThenAccept() + AwaitBye(), {.tcp = true}},
    };
    for (const auto& [name, call, options] : cases) {
        SCOPED_TRACE(name);
        // The camera is built before the caller, whose constructor already sends to it.
        Sipp camera{call, options};
        Caller caller{options.tcp ? SipTransportKind::Tcp : SipTransportKind::Udp};
        ASSERT_TRUE(caller.RunUntil(Connected)) << camera.Messages();
        // A second call is refused while the first is up, and the event list below shows that the
        // attempt leaves no trace.
        EXPECT_EQ(caller.Dial(), kFailed);
        EXPECT_TRUE(caller.HangUp());
        EXPECT_EQ(caller.events, (std::vector{OptionsAnswered, Connected, Ended}));
        EXPECT_TRUE(camera.Passed());
    }
}

TEST(SipClient, ReportsHowThePeerEndedTheCall)
{
    const std::string refusedLogin = Expect("INVITE") + Refuse("401 Unauthorized", Challenge());
    // Two refused logins in a row mean that the credentials were tried once and turned down. After
    // the "inactive" answer the client says goodbye by itself, for the test does not hang up.
    const std::pair<std::string, std::vector<ESIPUAClientEvent>> cases[] = {
        {Expect("INVITE") + Accept() + HangUp(), {OptionsAnswered, Connected, Ended}},
        {Expect("INVITE") + Refuse("486 Busy Here"), {OptionsAnswered, Refused}},
        {refusedLogin + refusedLogin, {OptionsAnswered, AuthRefused}},
        {Expect("INVITE") + Accept("inactive") + AwaitBye(), {OptionsAnswered, AnswerUnusable, Ended}},
    };
    for (const auto& [call, events] : cases) {
        Sipp camera{call};
        Caller caller;
        // The last expected event is the one to wait for. Finish then lets the closing messages go
        // through before the script is judged.
        EXPECT_TRUE(caller.RunUntil(events.back()) && caller.Finish());
        EXPECT_EQ(caller.events, events);
        EXPECT_TRUE(camera.Passed());
    }
}

// The camera offers anew within the call: the caller answers at once with its own offer and sends its sound where the
// new offer asks, or refuses an offer that no longer takes its sound.
TEST(SipClient, AnswersANewOfferWithinTheCall)
{
    const Socket movedTo = Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4));
    const uint16_t movedPort = movedTo.LocalAddress().Port();
    // The first number of each offer is its CSeq, the second the status that the caller must give.
    // Offers 2 and 3 contain payload type 0 and want to receive, so they are taken; offer 4 has
    // only type 8, and offer 5 wants no sound, so both get a 488 while the call goes on.
    Sipp camera{Expect("INVITE", NoteContact()) + Accept() +
                OfferAgain(2, Format("m=audio %d RTP/AVP 0 8\na=recvonly", movedPort), 200,
                           Matching("m=audio 5556 RTP/AVP 0[[:space:]]+b=AS:64[[:space:]]+a=rtpmap:0 "
                                    "pcmu/8000[[:space:]]+a=sendonly")) +
                OfferAgain(3, Format("m=audio %d RTP/AVP 0\na=recvonly", movedPort), 200) +
                OfferAgain(4, "m=audio 7078 RTP/AVP 8\na=recvonly", 488) +
                OfferAgain(5, "m=audio 7078 RTP/AVP 0\na=inactive", 488) + AwaitBye()};
    Caller caller;
    // Enough packets that sound is still flowing after the camera has moved its port.
    caller.packetsToSend = 1000;
    ASSERT_TRUE(caller.RunUntil(Connected));
    // One datagram at the new port proves that the sound has followed the offer.
    EXPECT_TRUE(caller.RunUntil([&] {
        Bytes datagram(2000);
        return movedTo.Receive(datagram).Ok();
    })) << camera.Messages();
    // Hanging up earlier would send a BYE into the middle of the script; the ACK to offer 5 shows
    // that its last exchange is over.
    EXPECT_TRUE(caller.RunUntil([] { return Sipp::Messages().find("CSeq: 5 ACK") != std::string::npos; }));
    EXPECT_TRUE(caller.HangUp());
    EXPECT_EQ(caller.events, (std::vector{OptionsAnswered, Connected, Ended}));
    EXPECT_TRUE(camera.Passed());
}

TEST(SipClient, GivesUpOnAPeerThatRangAndThenFellSilent)
{
    Sipp camera{RingUntilCancelled()};
    Caller caller;
    // Hurrying before the 180 has arrived could run the INVITE into its own shorter timeout, which
    // raises the same event.
    ASSERT_TRUE(caller.RunUntil([] { return Sipp::Messages().find("180 Ringing") != std::string::npos; }));
    // From here each pass adds a second to the client's clock, so the long wait for a ringing peer
    // is over after a few hundred passes at most.
    caller.hurry = true;
    EXPECT_TRUE(caller.RunUntil(SendFailed));
    // At a second per pass the CANCEL could time out before the peer's answer arrived.
    caller.hurry = false; // the CANCEL is answered in good time
    EXPECT_TRUE(caller.Finish());
    EXPECT_EQ(caller.events, (std::vector{OptionsAnswered, SendFailed}));
    EXPECT_TRUE(camera.Passed());
    EXPECT_EQ(caller.Dial(), kOk) << "the next call may begin";
}

TEST(SipClient, StrangersDoNotTouchTheCall)
{
    Sipp camera{Expect("INVITE") + Accept() + AwaitBye()};
    Caller caller;
    ASSERT_TRUE(caller.RunUntil(Connected));

    const Socket stranger = Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4));
    // The INVITE has a body but no Content-Type, the BYE belongs to no call, and REGISTER is a
    // method that the client does not serve.
    for (const auto& [method, status] : {std::pair{"INVITE", "415"}, {"BYE", "481"}, {"REGISTER", "501"}}) {
        const std::string request =
            Format("%s sip:viewer SIP/2.0\r\nVia: SIP/2.0/UDP no.such.host:%d;branch=z9hG4bK1\r\nTo: <sip:viewer>\r\n"
                   "From: <sip:x>;tag=1\r\nCall-ID: other\r\nCSeq: 1 %s\r\n\r\nv=0\r\n",
                   method, stranger.LocalAddress().Port(), method);
        stranger.SendTo(AsBytes(request), caller.Address());
        EXPECT_TRUE(caller.RunUntil([&] {
            Bytes answer(2000);
            // The status begins after the eight characters of "SIP/2.0 ". A datagram with another
            // status, such as a repeat of the 415 that nobody acknowledges, is read and passed
            // over.
            return stranger.Receive(answer).Ok() && AsText(answer).substr(8).starts_with(status);
        })) << method;
    }
    EXPECT_EQ(caller.events, (std::vector{OptionsAnswered, Connected}));
    EXPECT_TRUE(caller.HangUp());
    EXPECT_TRUE(camera.Passed());
}

TEST(SipClient, AFloodOfStrangersDoesNotHoldUpThePeer)
{
    // The pause gives the flood a second to build up before the camera's BYE has to get through
    // it.
    Sipp camera{Expect("INVITE") + Accept() + "<pause milliseconds=\"1000\"/>" + HangUp()};
    Caller caller;
    caller.packetsToSend = 1000;
    // Each pass may now take 80 ms. If the client read one message per pass, 40 new requests would
    // come in for each one read, and the BYE would wait behind them.
    caller.waitsForSound = true;
    ASSERT_TRUE(caller.RunUntil(Connected));

    const Socket stranger = Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4));
    // RunUntil calls this after each pass, so every check for the end of the call also adds
    // another 40 requests to the queue.
    const auto flood = [&] {
        for (int i = 0; i < 40; ++i) {
            TSIPMsg options;
            SIPMsg_ComposeOptions(options, {SipTransportKind::Udp, stranger.LocalAddress(), {}, "x", "there"},
                                  "viewer");
            std::string text;
            SIPMsg_Compose(options, text);
            stranger.SendTo(AsBytes(text), caller.Address());
        }
        return std::ranges::count(caller.events, Ended) > 0;
    };
    EXPECT_TRUE(caller.RunUntil(flood)) << camera.Messages();
    // The flood must not silence the outgoing sound either.
    EXPECT_GT(caller.packetsSent, 0u);
    EXPECT_TRUE(camera.Passed());
}

TEST(SipClient, BaresipAnswersAndCountsThePackets)
{
    // The audio bridge stands in for a sound card.
    Output("mkdir -p baresip");
    // The account name is the escaped form of the user that Caller dials, or the call would find
    // nobody.
    WriteText("baresip/accounts", "<sip:00%2002%3e%d1@127.0.0.1>;regint=0;answermode=auto;audio_codecs=PCMU\n");
    WriteText("baresip/config",
              "sip_listen 127.0.0.1:5060\nnet_interface 127.0.0.1\nrtp_stats yes\n"
              "audio_player aubridge,x\naudio_source aubridge,x\nmodule_path /usr/lib/baresip/modules\n"
              "module g711.so\nmodule aubridge.so\nmodule_tmp account.so\nmodule_app menu.so\n");
    // Line buffering makes the log readable while the program still runs, and exec puts the
    // program in the shell's place, so ending the process ends it.
    Peer baresip{"exec stdbuf -oL baresip -f baresip >baresip.log 2>&1", 5060};
    // The caller sends its first request as soon as it is built, so the peer has to be ready by
    // then.
    ASSERT_TRUE(WaitUntil([] { return ReadText("baresip.log").find("baresip is ready") != std::string::npos; }));

    Caller caller;
    caller.packetsToSend = 15;
    ASSERT_TRUE(caller.RunUntil([&] { return caller.packetsSent == 15; })) << ReadText("baresip.log");
    EXPECT_TRUE(caller.HangUp());
    // The counts are printed when the call is over. The result of the wait is not checked, as a
    // missing line makes the next comparison fail and shows the log.
    WaitUntil([] { return ReadText("baresip.log").find("errors:") != std::string::npos; });
    // The third column holds the receiving side: all 15 packets arrived, with no errors.
    EXPECT_EQ(Output("awk '/^(packets|errors):/ { printf \"%s \", $3 }' baresip.log"), "15 0 ")
        << ReadText("baresip.log");
}

} // namespace
} // namespace korvane::test
