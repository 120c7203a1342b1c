// TMX/1.0 against hand-written messages.
#include "foundation/packet/codec_id.h"
#include "streaming/family456k/answer_header.h"
#include "support/scripted_conversation.h"

#include <gtest/gtest.h>

#include <random>

namespace korvane::test {
namespace {

using enum StreamDirection;

// Two codecs for each medium, so that an answer can pick the second picture codec. Gamr does not
// show up in the SETUP text below.
const TmxOffer kBothOverUdp{
    kMediaBoth, true, {{CodecId::Aac, 32000, 16000, 1}, {CodecId::Gamr}}, {{CodecId::Mpeg4}, {CodecId::Jpeg}}};
const TmxOffer kTalk{.media = kMediaAudio, .audio = {{CodecId::G729A}}};

// Goes through the exchange message by message. Take gives what the client has sent and reported
// since the last Take, so an exact match also shows that nothing else happened. A bar in a text
// stands for a line end.
TEST(Conversation, ADownstreamOverUdpFromSetupToClose)
{
    ScriptedConversation client;
    client.talk.Open(Downstream, kBothOverUdp);
    EXPECT_EQ(client.Take(), "SETUP TMX/1.0 |CSeq: 1|ChDir: downstream|ChNo: avboth|Accept: audio/aac;bitrate=32000;"
                             "freq=16000;chno=1,video/mp4v,video/jpeg,|Transport: UDP||");
    // Wrong version, wrong number, no number, an unknown message, an unexpected one and an empty
    // one. None of them may use up the wait for the real answer.
    for (const char* ignored : {"SETUP_SYN_ACK TMX/1.1 200|CSeq: 1||", "SETUP_SYN_ACK TMX/1.0 200|CSeq: 2||",
                                "SETUP_SYN_ACK TMX/1.0 200||", "NEWS TMX/1.0 200||", "OPEN TMX/1.0||", ""})
        client.Hear(ignored);
    // The server chooses among the offered codecs and names its ports, which the punch then goes
    // to.
    client.Hear("SETUP_SYN_ACK TMX/1.0 200|Session: 77|CSeq: 1|Submit: audio/aac,video/jpeg,|"
                "Transport: aport=5000, vport=5002||");
    EXPECT_EQ(client.Take(), "<punch 3 5000 5002>");

    client.Hear("GET_LOCATION_ACK TMX/1.0 200|Location: Gate||");
    // Neither another session's number nor a missing one opens the media channel, so the next Take
    // holds just the event from the location.
    client.Hear("MEDIA_CH_ACK TMX/1.0 200|Session: 78|CSeq: 2|ChDir: downstream||");
    client.Hear("MEDIA_CH_ACK TMX/1.0 200|CSeq: 2|ChDir: downstream||");
    EXPECT_EQ(client.Take(), "<event 0>");
    client.Hear("MEDIA_CH_ACK TMX/1.0 200|Session: 77|CSeq: 2|ChDir: downstream||");
    EXPECT_EQ(client.Take(), "START_STREAM TMX/1.0 |Session: 77|CSeq: 3|ChDir: downstream||");
    client.Hear("START_STREAM_ACK TMX/1.0 200|Session: 77|CSeq: 3|ChDir: downstream||");
    // The sound codec and then the picture codec, in hex, with 0 for a medium that is left out.
    EXPECT_EQ(client.Take(), "<started 400 1>");

    // A keep-alive is due once more than 25000 have passed since the last one. At 50001 it is
    // exactly 25000 after the one sent at 25001, so nothing goes out yet.
    for (const auto& [now, sent] :
         {std::pair{25000, ""}, {25001, "KEEP_ALIVE TMX/1.0 |RecReport: plf=8||"}, {50001, ""}}) {
        client.now = now;
        client.talk.Poll(1000);
        EXPECT_EQ(client.Take(), sent);
    }
    EXPECT_FALSE(client.talk.Ending()) << "a running stream awaits no reply";
    // Sends the stop and the close together, without waiting for a reply to the stop.
    client.talk.Finish();
    EXPECT_EQ(client.Take(), "<stopping>STOP_STREAM TMX/1.0 |Session: 77|CSeq: 4|ChDir: downstream||CLOSE TMX/1.0 ||");
}

TEST(Conversation, AServerMayLeaveAMediumOutButADamagedAnswerMayNot)
{
    // The rule is that sound may be missing but an offered picture may be given up only if the
    // list was read without damage. Some literals are split after an escape, because the c that
    // follows would be read as another hex digit.
    const struct {
        const char* submit;
        const char* started; // or nothing, when the answer ends the channel
    } kCases[] = {
        {"Submit: video/mp4v,|", "<started 0 4>"},
        {"Submit: audio/g711,audio/aac,video/jpeg,|", "<started 400 1>"},
        // a codec or a parameter that we do not know, beside a picture that we do
        {"Submit: audio/g711,video/mp4v,|", "<started 0 4>"},
        {"Submit: audio/aac;profile=2,video/mp4v,|", "<started 0 4>"},
        {"Submit: audio/aac;freq=16k,video/mp4v,|", "<started 0 4>"},
        // the picture may have been lost to an item that we could not read
        {"Submit: audio/aac;chno=1video/mp4v,|", nullptr},
        {"Submit: audio/aac,vid%o/mp4v,|", nullptr},
        {"Submit: audio/aac,video/h264,|", nullptr},
        // bytes that no text holds
        {"Submit: audio/a\x01"
         "c,video/mp4v,|",
         nullptr},
        {"Submit: audio/aac,video/mp4v\x7F,|", nullptr},
        {"Submit: audio/a\xE1"
         "c,video/mp4v,|",
         nullptr},
        {"", nullptr},
    };
    for (const auto& [submit, started] : kCases) {
        ScriptedConversation client;
        client.talk.Open(Downstream, kBothOverUdp);
        client.Hear(
            Format("SETUP_SYN_ACK TMX/1.0 200|Session: 9|CSeq: 1|%sTransport: aport=5000,vport=5002||", submit));
        // The rest of the exchange is correct, so whether the stream starts depends on the Submit
        // line alone.
        client.Hear("MEDIA_CH_ACK TMX/1.0 200|Session: 9|CSeq: 2||");
        client.Hear("START_STREAM_ACK TMX/1.0 200|Session: 9|CSeq: 3||");
        if (started)
            EXPECT_TRUE(client.Take().ends_with(started)) << submit;
        else
            EXPECT_EQ(client.talk.Ending(), ControlEnd::BadMessage) << submit;
    }
}

// A few wrong bytes in the answer to a downstream SETUP, as a noisy line would give them. Whatever they hit, the
// stream either never starts or starts with its picture: a picture lost to a damaged item would be missing for good,
// since its absence looks like the server's choice and nothing would ever time out while the sound flows.
TEST(Conversation, ADamagedSetupAnswerNeverStartsWithoutItsPicture)
{
    const std::string answer = "SETUP_SYN_ACK TMX/1.0 200|Session: 41|CSeq: 1|"
                               "Submit: audio/aac;freq=16000;chno=1,video/mp4v,|Transport: aport=5000,vport=5002||";
    // The fixed seed makes a failing copy come up again.
    std::mt19937 random{7};
    int started = 0;
    for (int copy = 0; copy < 10000; ++copy) {
        std::string damaged = answer;
        // One to four hits, which may fall on the same byte or put back the value that was there.
        for (int hits = 1 + static_cast<int>(random() % 4); hits > 0; --hits) {
            char& hit = damaged[random() % damaged.size()];
            hit = static_cast<char>(random() % 256);
            if (hit == '|') // which would be two bytes on the wire, CR and LF
                hit = '\r';
        }
        ScriptedConversation client;
        client.talk.Open(Downstream, kBothOverUdp);
        for (const std::string& reply : {damaged, std::string{"MEDIA_CH_ACK TMX/1.0 200|Session: 41|CSeq: 2||"},
                                         std::string{"START_STREAM_ACK TMX/1.0 200|Session: 41|CSeq: 3||"}}) {
            // The two length bytes are computed after the damage, high byte first, so the framing
            // stays intact and the parser gets the whole text.
            const std::string text = OnWire(reply);
            client.talk.Receive(AsBytes(std::string{char(text.size() >> 8), char(text.size())} + text));
        }
        const std::string log = client.Take();
        // Not starting is an allowed outcome, whatever the reason.
        if (log.find("<started") == log.npos)
            continue;
        ++started;
        // Printable damage to the sound's item reads as a codec that we do not know, which a camera may name.
        const bool withSound = log.find(Format("<started %X %X>", kCodecAac, kCodecMpeg4)) != log.npos;
        ASSERT_TRUE(withSound || log.find(Format("<started 0 %X>", kCodecMpeg4)) != log.npos) << damaged;
    }
    // Without this the test would also pass if no damaged answer ever led to a start.
    EXPECT_GT(started, 500) << "some damage falls where it does no harm";
}

TEST(Conversation, TalkWaitsForItsConnectionAndSurvivesAnAbandonedSetup)
{
    ScriptedConversation client{true};
    // Talk has to wait for the server's OPEN on this connection.
    EXPECT_FALSE(client.talk.CanOpen(Upstream));
    client.Hear("OPEN TMX/1.0||");
    ASSERT_TRUE(client.talk.CanOpen(Upstream));
    client.talk.Open(Upstream, kTalk);
    // The server accepts two codecs, and the client confirms the one that it had offered. The stop
    // then comes before the media channel is up, so it sends CLOSE_STREAM and not STOP_STREAM.
    client.Hear("SETUP_SYN_ACK TMX/1.0 200|Session: 5|CSeq: 1|Accept: audio/g711,audio/g729,||");
    client.talk.Stop(Upstream);
    EXPECT_EQ(client.Take(), "SETUP TMX/1.0 |CSeq: 1|ChDir: upstream|Submit: audio/g729,||"
                             "SETUP_ACK  TMX/1.0  200|Session: 5|CSeq: 1|Submit: audio/g729,||<connect>"
                             "<stopping>CLOSE_STREAM TMX/1.0 |Session: 5|CSeq: 3|ChDir: upstream||");

    client.talk.Open(Upstream, kTalk);
    // A late answer to the abandoned session 5. It must not be taken for the new setup, which goes
    // on as session 6.
    client.Hear("MEDIA_CH_ACK TMX/1.0 200|Session: 5|CSeq: 2|ChDir: upstream||");
    client.Hear("SETUP_SYN_ACK TMX/1.0 200|Session: 6|CSeq: 4|Accept: audio/g729,||");
    client.Take();
    client.Hear("MEDIA_CH_ACK TMX/1.0 200|Session: 6|CSeq: 5|ChDir: upstream||");
    // The server's answer is here, but the media connection is not. START_STREAM needs both and
    // goes out with the Poll after connected is set.
    EXPECT_EQ(client.Take(), "");
    client.connected = true;
    client.talk.Poll(1000);
    client.Hear("START_STREAM_ACK TMX/1.0 200|Session: 6|CSeq: 6|ChDir: upstream||");
    EXPECT_EQ(client.Take(), "START_STREAM TMX/1.0 |Session: 6|CSeq: 6|ChDir: upstream||<started 200 0>");

    client.talk.Stop(Upstream);
    EXPECT_FALSE(client.talk.CanOpen(Upstream));
    // After a running stream is stopped, a new one has to wait for this reply. Its error code and
    // foreign session number do not matter.
    client.Hear("STOP_STREAM_ACK TMX/1.0 404|Session: 1||");
    ASSERT_TRUE(client.talk.CanOpen(Upstream));

    client.talk.Open(Upstream, kTalk);
    client.Take();
    // The server accepts a codec that was not offered. That refuses the talk with 430 but leaves
    // the conversation open for the next attempt.
    client.Hear("SETUP_SYN_ACK TMX/1.0 200|Session: 7|CSeq: 8|Accept: audio/g7221,||");
    EXPECT_EQ(client.Take(), "SETUP_ACK  TMX/1.0  430||<refused 430>");

    // A media connection that cannot be made gives 421, again without ending the conversation.
    client.canConnect = false;
    client.talk.Open(Upstream, kTalk);
    client.Hear("SETUP_SYN_ACK TMX/1.0 200|Session: 8|CSeq: 9|Accept: audio/g729,||");
    EXPECT_TRUE(client.Take().ends_with("<connect><refused 421>"));
    EXPECT_FALSE(client.talk.Ending());
}

TEST(Conversation, AnOversizedOrUnfinishedMessageEndsIt)
{
    ScriptedConversation client;
    // Meaningless text of 1023 bytes is merely ignored, and one byte more ends the conversation.
    client.Hear(std::string(1023, 'x'));
    EXPECT_FALSE(client.talk.Ending());
    client.Hear(std::string(1024, 'x'));
    EXPECT_EQ(client.talk.Ending(), ControlEnd::BadMessage);

    // Begin clears the ending, so the same object can go on.
    client.talk.Begin(false);
    // A message that has begun but is not completed. The wait may last exactly 1000, and 1001 is a
    // timeout.
    client.talk.Receive(AsBytes("\x01"));
    client.now = 1000;
    client.talk.Poll(1000);
    EXPECT_FALSE(client.talk.Ending());
    client.now = 1001;
    client.talk.Poll(1000);
    EXPECT_EQ(client.talk.Ending(), ControlEnd::Timeout);
}

TEST(TmxMessages, Framing)
{
    using namespace std::string_literals;
    // Two length bytes, high byte first, stand before the text. In Base64 the length counts the
    // encoded text, so six bytes become eight. The s suffix keeps the zero at the front.
    EXPECT_EQ(CtrlChWyndrel_FrameMessage("foobar", false), "\0\6foobar"s);
    EXPECT_EQ(CtrlChWyndrel_FrameMessage("foobar", true), "\0\x08Zm9vYmFy"s);
}

TEST(TmxMessages, TheFirstItemOfEachMediumCounts)
{
    // The g7221 item has an unknown parameter and is passed over, so aac is the first that counts,
    // and the later g729 does not replace it. Odd spaces and the tab do no harm.
    const auto message = CtrlChWyndrel_ParseMessage(
        OnWire("SETUP_SYN_ACK : TMX/1.0  200|Submit:\taudio/g7221;loud=1, audio/aac; bitrate=16000;freq=8000;chno=2,"
               "video/ mp4v,video/jpeg,audio/g729,||"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->audio, (TWyndrelMediaEntry{CodecId::Aac, 16000, 8000, 2}));
    EXPECT_EQ(message->video.codec, CodecId::Mpeg4);
}

TEST(TmxMessages, ASessionNumberKeepsAll32Bits)
{
    // 4294967294 is two less than 2 to the power of 32, which as a signed 32-bit number is -2, so
    // both spellings name one session.
    for (const std::string number : {"4294967294", "-2"})
        EXPECT_EQ(CtrlChWyndrel_ParseMessage(OnWire("MEDIA_CH_ACK TMX/1.0 200|Session: " + number + "||"))->session,
                  -2);
}

TEST(TmxMessages, Alerts)
{
    using enum AlertInputState;
    // Inputs run from 0 to 3, so 4 is refused, as is a negative window. 257 keeps its low byte, 1.
    // The unknown word smoke ends the reading: what came before it stays, and the nosignal behind
    // it is not seen. A message with some other line gives an empty alert, one with no line gives
    // none.
    const std::pair<std::string, std::optional<TWyndrelAlertInfo>> cases[] = {
        {"AlertMsg: di;0=on;3=falling, md;1=75,nosignal|", {{{On, NotReported, NotReported, Falling}, {0, 75}, true}}},
        {"AlertMsg: md;0=257,smoke,nosignal|", {{.motion = {1}}}},
        {"Other: 1|", TWyndrelAlertInfo{}},
        {"AlertMsg: di;4=on|", {}},
        {"AlertMsg: md;-1=9|", {}},
        {"AlertMsg: di;0|", {}},
        {"AlertMsg: di;0=overlong|", {}},
        {"", {}},
    };
    for (const auto& [lines, alert] : cases)
        EXPECT_EQ(CtrlChWyndrel_ParseMessage(OnWire("ALERT_MSG TMX/1.0|" + lines + "|"))->alert, alert) << lines;
}

TEST(LossReport, CountsWhatLeavesTheWindowUnseen)
{
    // The first and the last number arrive in any case, since they set the range. Numbers are
    // counted as int and cut to 16 bits, so a range may run across the wrap.
    const auto fractionOf = [](int first, int last, auto arrives) {
        LossWindow window;
        for (int number = first; number <= last; ++number) {
            if (number == first || number == last || arrives(number))
                window.Count(static_cast<uint16_t>(number));
        }
        return int{window.TakeLostFraction()};
    };
    const auto none = [](int) { return false; };
    EXPECT_EQ(fractionOf(100, 131, none), 8) << "nothing has left the window";
    // The fraction is in 256ths, rounded: 8 of 9 is 227.6 and gives 228. With nearly all of 2000
    // lost it stays at 255 instead of reaching 256.
    EXPECT_EQ(fractionOf(0, 40, none), 228) << "8 of 9";
    EXPECT_EQ(fractionOf(0, 100, none), 253) << "99 of 100";
    EXPECT_EQ(fractionOf(0, 2000, none), 255);
    // The multiples of 80 in this range are 65520, 65600 and 65680, so three are missing, two of
    // them after the wrap. 3 of 200 is 3.84, which gives 4.
    EXPECT_EQ(fractionOf(65500, 65731, [](int number) { return number % 80 != 0; }), 4) << "3 of 200, across the wrap";
}

TEST(AnswerHeader, TellsAboutTheSession)
{
    HttpConnectedSocket told;
    // The first of several languages is returned, the rest goes into told. The session number is
    // read as signed, so it comes out as -2.
    EXPECT_EQ(SC_ReadHttpAnswerHeader(OnWire("HTTP/1.0 200 OK|Server: INSIDE|SID:4294967294|Audio Mode : Talk Only|"
                                             "Privilege: 5|Content-Language: zh-TW, en|"
                                             "Content-Type: application/x-qnmr-tunnelled||"),
                                      told),
              "zh-TW");
    EXPECT_EQ(std::tuple(told.sessionId, told.audioMode, told.privilege, told.tunnelled), std::tuple(-2, 3, 5, true));
    // Reads into the same object to show that values from the earlier answer do not survive: a
    // missing session is -1 and the others are zero. The language is cut to seven characters.
    EXPECT_EQ(SC_ReadHttpAnswerHeader(OnWire("HTTP/1.0 200 OK|Content-Language: abcdefghi||"), told), "abcdefg");
    EXPECT_EQ(std::tuple(told.sessionId, told.audioMode, told.privilege, told.tunnelled), std::tuple(-1, 0, 0, false));
}

} // namespace
} // namespace korvane::test
