/*
 * Feeds fixed input to the SIP parser and composers, the SDP functions, the session id encoder and
 * the RTP composer, and compares the results with exact text, bytes or patterns. No socket or
 * agent takes part, so each test stands alone and may run in any order. Parsed and Composed carry
 * the text to a message and back for the SIP tests, and some tests build a response from a message
 * that was parsed first. Random parts, such as tags and branches, are checked by their length and
 * alphabet only.
 */
#include <gtest/gtest.h>

#include <regex>

#include "streaming/sip/rtp_composer.h"
#include "streaming/sip/sip_builders.h"
#include "streaming/sip/sip_media.h"
#include "streaming/sip/str_codec.h"
#include "support/files.h"

namespace korvane {
namespace {

// A failed expectation does not stop the test, so after a bad parse the caller gets a message that
// may be filled only in part.
TSIPMsg Parsed(const std::string& text)
{
    TSIPMsg message;
    size_t consumed = 0;
    EXPECT_EQ(SIPMsg_Parse(message, text, SipTransportKind::Udp, consumed), SipParseResult::Complete) << text;
    return message;
}

std::string Composed(const TSIPMsg& message)
{
    std::string text;
    EXPECT_TRUE(SIPMsg_Compose(message, text));
    return text;
}

// Compact names depend on case here: "v" is a Via, while "V" lands among the other headers. Long
// names do not, as "cseq" shows. A comma splits a list only outside angle brackets, and without a
// Content-Length the body is the rest of the datagram.
TEST(SipParser, ReadsFoldedCompactAndListedHeaders)
{
    const std::string longTag(200, 't');
    const TSIPMsg message =
        Parsed("SIP/2.0 200 All is well\n"
               "v : SIP / 2.0 / UDP host.example;rport;received=10.0.0.1\r\n\t;branch=b1, second\r\n"
               "V: not a Via\r\n"
               "To: \"A <b>; \\\"c\\\"\" <sip:x@y;lr>;foo=1;TAG=" +
               longTag +
               "\r\n"
               "f: sip:me@here;tag=mine\r\n"
               "Record-Route: <sip:a,b@one;lr>, <sip:two>\r\n"
               "cseq: 7  INVITE\r\ni: whole\r\n\r\nthe rest");
    EXPECT_EQ(message.statusCode, 200);
    EXPECT_EQ(message.reasonPhrase, "All is well");
    EXPECT_EQ(message.via.host, "host.example");
    // The rport parameter has no value in the text and still reads as 5060.
    EXPECT_EQ(message.via.rport, 5060);
    EXPECT_EQ(message.via.branch, "b1");
    EXPECT_EQ(message.via.params, (VUList<TSIPParam>{{"received", "10.0.0.1"}}));
    EXPECT_EQ(message.extraVias, VUList<std::string>{"second"});
    EXPECT_EQ(message.otherHeaders, (VUList<TSIPParam>{{"V", "not a Via"}}));
    // Brackets and semicolons inside the quotes belong to the name, and the escaped quotes come
    // out bare.
    EXPECT_EQ(message.to.displayName, "A <b>; \"c\"");
    EXPECT_EQ(message.to.uri, "sip:x@y;lr");
    EXPECT_EQ(message.to.tag, longTag);
    EXPECT_EQ(message.from.tag, "mine");
    EXPECT_EQ(message.routes, (VUList<std::string>{"<sip:a,b@one;lr>", "<sip:two>"}));
    EXPECT_EQ(message.cseq.number, 7u);
    EXPECT_EQ(message.cseq.method, "INVITE");
    EXPECT_EQ(message.body, "the rest");
}

TEST(SipParser, TellsMalformedFromIncomplete)
{
    using enum SipParseResult;
    const std::string ok = "SIP/2.0 200 OK\r\n";
    // Status codes need three digits, with 700 still accepted. The longest body is 4089 bytes: one
    // more is reported as incomplete although all of it is there.
    const std::pair<std::string, SipParseResult> cases[] = {
        {"SIP/2.0 700 Odd\r\n\r\n", Complete},
        {"SIP/2.0 99 Low\r\n\r\n", Malformed},
        {"SIP/2.0 1001 High\r\n\r\n", Malformed},
        {"BYE sip:a\r\n\r\n", Malformed},
        {ok + "no colon\r\n\r\n", Malformed},
        {ok + "Via: SIP/2.0/SCTP a\r\n\r\n", Malformed},
        {ok + "To: <sip:a\r\n\r\n", Malformed},
        {ok + "l: -1\r\n\r\n", Malformed},
        {ok + "CSeq: 1 BYE\r\n", HeadersIncomplete},
        {ok + "\r", HeadersIncomplete},
        {ok + "l: 5\r\n\r\nfour", BodyIncomplete},
        {ok + "l: 4089\r\n\r\n" + std::string(4089, 'b'), Complete},
        {ok + "l: 4090\r\n\r\n" + std::string(4090, 'b'), BodyIncomplete},
    };
    for (const auto& [text, expected] : cases) {
        TSIPMsg message;
        size_t consumed = 0;
        // The shortened text keeps the bodies of 4000 bytes out of the failure message.
        EXPECT_EQ(SIPMsg_Parse(message, text, SipTransportKind::Tcp, consumed), expected) << text.substr(0, 60);
    }
}

TEST(SipParser, TakesTheFirstChallengeThatItCanAnswer)
{
    // Basic and MD5-sess are passed over, and the third header wins over the usable one after it.
    // Its realm has a comma inside quotes, and "auth" is found although it stands second in the
    // qop list.
    const TSIPAuth auth =
        Parsed("SIP/2.0 401 No\r\nWWW-Authenticate: Basic realm=\"b\"\r\n"
               "WWW-Authenticate: Digest realm=\"x\",nonce=\"x\",algorithm=MD5-sess\r\n"
               "WWW-Authenticate: Digest realm=\"a, b\",qop=\"auth-int, auth\",nonce=\"n=\",stale=true\r\n"
               "WWW-Authenticate: Digest realm=\"late\",nonce=\"late\"\r\n\r\n")
            .auth;
    EXPECT_EQ(auth.realm, "a, b");
    EXPECT_EQ(auth.nonce, "n=");
    EXPECT_TRUE(auth.qopAuth && auth.stale);
}

TEST(SipComposer, WritesWhatTheCamerasExpect)
{
    const SipOwnAddress self{SipTransportKind::Udp, SocketAddress::Ipv4(0x0A000002, 6000), {}, "ME", "127.0.0.1"};
    TSIPMsg options;
    SIPMsg_ComposeOptions(options, self, "cam@10.0.0.1:5060");
    EXPECT_TRUE(std::regex_match(
        Composed(options),
        std::regex{"OPTIONS sip:cam@10.0.0.1:5060 SIP/2.0\r\nTo: <sip:cam@10.0.0.1:5060>\r\n"
                   "From: <sip:ME@127.0.0.1>;tag=[0-9a-f]{8}\r\n"
                   "Via: SIP/2.0/UDP 10.0.0.2:6000;branch=z9hG4bK-[0-9a-f]{32};rport\r\n"
                   "Call-ID: [0-9a-f]{32}@127.0.0.1\r\nContact: <sip:ME@10.0.0.2:6000>\r\nCSeq: [0-9]+ OPTIONS\r\n"
                   "Max-Forwards: 70\r\nContent-Type: application/sdp\r\nContent-Length: 0\r\n\r\n"}))
        << Composed(options);

    TSIPMsg request =
        Parsed("INVITE sip:me SIP/2.0\r\nVia: SIP/2.0/UDP a;branch=b;rport\r\nTo: <sip:me>;tag=1\r\n"
               "From: Bob <sip:bob>;tag=2\r\nCall-ID: c\r\nCSeq: 3 INVITE\r\nRecord-Route: <sip:r>\r\n\r\n");
    request.via.source = SocketAddress::Ipv4(0x0A000009, 6001);
    TSIPMsg response;
    SIPTU_ComposeResponse(response, request, kSipUnsupportedMediaType);
    // The header order and the missing blank after "User-Agent:" are part of what is compared. The
    // Accept line tells the peer which type would have been taken.
    EXPECT_EQ(Composed(response),
              "SIP/2.0 415 Unsupported Media Type\r\nTo: <sip:me>;tag=1\r\nFrom: \"Bob\" <sip:bob>;tag=2\r\n"
              "Via: SIP/2.0/UDP a:5060;branch=b;rport=6001;received=10.0.0.9\r\nCall-ID: c\r\nContact: <sip:me>\r\n"
              "CSeq: 3 INVITE\r\nRecord-Route: <sip:r>\r\nAccept: application/sdp\r\nContent-Length: 0\r\n"
              "User-Agent:QUENSIPUA v0.1\r\n\r\n");

    std::string text;
    // A line break inside a URI would begin a header of its own, so composing has to fail.
    options.to.uri += "\r\nEvil: 1";
    EXPECT_FALSE(SIPMsg_Compose(options, text));
}

TEST(SipComposer, RoutesRequestsInsideADialog)
{
    TSIPDialog dialog{.remoteTarget = "sip:cam", .localCSeq = 4, .routes = {"<sip:p1;lr>", "<sip:p2>"}};
    TSIPMsg loose, strict;
    SIPDialog_ComposeRequest(loose, kSipBye, {}, dialog);
    // The first route has the lr parameter, so the request is addressed to the remote target and
    // the route list is kept whole.
    EXPECT_EQ(loose.requestUri, "sip:cam");
    EXPECT_EQ(loose.routes, dialog.routes);
    EXPECT_EQ(loose.cseq.number, 5u);

    // Without lr the first route becomes the request URI, stripped of its parameters. The other
    // routes move up, and the remote target goes to the end of the list so that it is not lost.
    dialog.routes.front() = "<sip:p1;x=1>";
    SIPDialog_ComposeRequest(strict, kSipBye, {}, dialog);
    EXPECT_EQ(strict.requestUri, "sip:p1");
    EXPECT_EQ(strict.routes, (VUList<std::string>{"<sip:p2>", "<sip:cam>"}));
}

TEST(SipMedia, OffersOneSendOnlyStream)
{
    // The last argument appears in the o= line split by 1000: 99007 becomes "99 7".
    const std::string offer = SIPUAClient_ComposeSDP(SocketAddress::Ipv4(0x0A000002, 5556), {}, 1234567890, 99007);
    EXPECT_TRUE(
        std::regex_match(offer, std::regex{"v=0\r\no=SIP 99 7 IN IP4 10.0.0.2\r\ns=SIPUA\r\nc=IN IP4 10.0.0.2\r\n"
                                           "t=0 0\r\na=x-session-id:[A-Za-z0-9]{25}\r\nm=audio 5556 RTP/AVP 0\r\n"
                                           "b=AS:64\r\na=rtpmap:0 pcmu/8000\r\na=sendonly\r\n"}))
        << offer;
}

TEST(SipMedia, FindsWhereTheAnswerWantsTheSound)
{
    const std::string audio = "m=audio 4000 RTP/AVP 0\r\n";
    // A direction given for the stream overrides that of the session, and the c= line of the video
    // stream does not carry over to the audio. A private address cannot be reached from outside,
    // so the signalling address takes its place, while the port is kept. Port 0 means that the
    // stream was refused.
    const std::pair<std::string, std::string> cases[] = {
        {audio, "198.51.100.1:4000"},
        {audio + "a=sendrecv\r\n", "198.51.100.1:4000"},
        {"a=inactive\r\n" + audio + "a=recvonly\r\n", "198.51.100.1:4000"},
        {"m=video 5000 RTP/AVP 96\r\nc=IN IP4 198.51.100.2\r\n" + audio, "198.51.100.1:4000"},
        {audio + "c=IN IP4 192.168.0.20\r\n", "203.0.113.5:4000"},
        {"a=sendonly\r\n" + audio, ""},
        {audio + "a=inactive\r\n", ""},
        {"m=audio 0 RTP/AVP 0\r\nm=video 5000 RTP/AVP 96\r\n", ""},
    };
    for (const auto& [media, expected] : cases) {
        const auto to = SIPUAClient_SDPExchange("v=0\r\nc=IN IP4 198.51.100.1\r\nt=0 0\r\n" + media,
                                                *SocketAddress::Parse("203.0.113.5"));
        // No destination is shown as an empty string, so both outcomes fit in one table.
        EXPECT_EQ(to ? to->HostText() + ':' + std::to_string(to->Port()) : "", expected) << media;
    }
}

TEST(SipMedia, SessionIdEncodingAsksForRoomAndVariesWithTime)
{
    char first[20] = {};
    char second[20] = {};
    // The capacity goes in as the room there is and comes back as the room needed: 19 characters
    // and the closing zero make 20, the size of both arrays.
    size_t capacity = 10;
    EXPECT_EQ(QUENStrCodec_Encode("123456789", first, capacity, 0), kStrCodecErrNeedsRoom);
    EXPECT_EQ(capacity, 20u);
    EXPECT_EQ(QUENStrCodec_Encode("123456789", first, capacity, 0), 19);
    EXPECT_EQ(QUENStrCodec_Encode("123456789", second, capacity, 1), 19);
    EXPECT_STRNE(first, second);
}

TEST(RtpComposer, WritesTheHeaderInFrontOfThePayload)
{
    // The header is written backwards from the payload, so `offset` says both where the payload
    // begins and how much room lies in front of it.
    test::Bytes buffer(30, 0xEE);
    TRtpComposerSession session;
    TRtpSendPacket packet{.buffer = buffer, .offset = 28, .captureSeconds = 100, .captureMilliseconds = 990};
    // The failed call must leave the offset at 28, because the same packet is used again below.
    EXPECT_EQ(RTPRTCP_ComposeRTP(&session, packet), kFailed) << "not set up";

    EXPECT_EQ(kOk,
              RTPRTCP_InitSession(
                  &session, {.payloadType = 96, .clockRate = 8000, .timestamp = 16, .sequence = 65535, .ssrc = 7}));
    ASSERT_EQ(RTPRTCP_ComposeRTP(&session, packet), kOk);
    // 0x80 is version 2 and 0x60 is payload type 96. The 12 bytes of header move the offset from
    // 28 to 16, and the two bytes of payload stay as they were.
    EXPECT_EQ(test::Bytes(buffer.begin() + packet.offset, buffer.end()),
              test::FromHex("8060FFFF 00000010 00000007 EEEE"));

    std::ranges::fill(buffer, 0xEE);
    // The sequence number wraps from 65535 to 0. Six seconds more of capture time add 48000 ticks
    // to the 16, which gives 0xBB90. The marker turns 0x60 into 0xE0, and the extension sets the
    // bit that makes 0x90.
    packet = {buffer, 28, 4, true, 106, 990};
    ASSERT_EQ(RTPRTCP_ComposeRTP(&session, packet), kOk);
    EXPECT_EQ(test::Bytes(buffer.begin() + packet.offset, buffer.end()),
              test::FromHex("90E00000 0000BB90 00000007 52820001 EEEEEEEE EEEE"));
    EXPECT_TRUE(session.gap);
    // The extended header takes 20 bytes, and the last call has moved the offset down to 8.
    EXPECT_EQ(RTPRTCP_ComposeRTP(&session, packet), kFailed) << "no room left in front";

    // Two bytes of type and length come before the text, and at least one zero after it, up to a
    // multiple of four. Eleven characters make 13 and are filled to 16; fourteen make exactly 16
    // and still need the zero, hence 20.
    EXPECT_EQ(RTPRTCP_ComposeSDESItem(1, buffer, "eleven char"), 16u);
    EXPECT_EQ(RTPRTCP_ComposeSDESItem(1, buffer, "fourteen chars"), 20u);
}

} // namespace
} // namespace korvane
