// What becomes of a family's events and packets.
#include "fake_family.h"
#include "foundation/base/text.h"
#include "foundation/os/thread.h"
#include "streaming/manager/connection.h"
#include "support/camera/stream_rig.h"
#include "support/platform.h"

#include <gmock/gmock.h>

namespace korvane::test {
namespace {

// A packet with `words` extension words and a payload of 16 bytes.
Bytes Packet(const std::string& tag, uint8_t words = 1)
{
    // A fixed header of 20 bytes, the extension words, then the payload. One word gives 20 + 4 +
    // 16 = 40 bytes, and the length field in front, which does not count its own four bytes, says
    // 36.
    Bytes packet(20 + 4 * words + 16);
    ByteWriter out{packet};
    out.U32BE(static_cast<uint32_t>(packet.size() - 4));
    out.Text(tag);
    packet[19] = words;
    // Fills the first extension word, so an audio packet needs at least one; with none these four
    // bytes would overwrite the payload.
    if (tag == "729A")
        std::ranges::copy(FromHex("80 01 0010"), packet.begin() + 20);
    return packet;
}

// The chosen model needs no detection, so Connect starts the fake family directly and a history
// holds only what a test provokes.
class Events : public testing::Test {
protected:
    void SetUp() override
    {
        rig.param.model = "Darwin";
        rig.param.protocol = StreamProtocol::Udp;
        rig.param.media = kMediaBoth;
    }

    // Must stay in front of the rig: members are built in this order, and the rig's connection has
    // to find the fake family registered.
    FakeFamily family;
    StreamRig rig{80};
};

TEST_F(Events, ARollingRequestReconnectsOnceWithoutAClose)
{
    ASSERT_EQ(rig.Connect(), kOk);
    IgnoreResult(family.Raise(sc_event::UdpFailed{}));
    EXPECT_EQ(family.WaitForStart(2).protocol, StreamProtocol::Tcp);

    // This time the family ends by itself, and the control chooses the protocol.
    rig.onStatus = [&](const ReceivedStatus& status) {
        // The choice is made inside the callback, between the event and the new start, and
        // replaces the HTTP that RollToHttp asks for.
        if (status.code == StreamStatus::ProtocolRolling) {
            EXPECT_EQ(kOk, StreamMgr_SetOption(rig.Connection(),
                                               stream_option::RollingTarget{StreamProtocol::RtspMulticast}));
        }
        return kOk;
    };
    // Stop now leaves the channel open, so the run ends only through End below. It is set back
    // afterwards, as the later reconnect and the close rely on Stop ending the channel.
    family.endsWhenStopped = false;
    IgnoreResult(family.Raise(sc_event::RollToHttp{}));
    family.End();
    EXPECT_EQ(family.WaitForStart(3).protocol, StreamProtocol::RtspMulticast);
    family.endsWhenStopped = true;

    IgnoreResult(family.Raise(
        sc_event::AudioModeForbids{ScAudioRefusal{StreamDirection::Downstream, ServerAudioMode::Disabled}}));
    EXPECT_EQ(family.WaitForStart(4).media, kMediaVideo);
    IgnoreResult(family.ReportConnected(CodecId::Mpeg4));
    ASSERT_TRUE(rig.Close());
    // Three reconnects and a single 11: a run that is followed by another one reports no close.
    EXPECT_EQ(rig.History(), "5 5 13 0 2 11");
    EXPECT_EQ(family.Starts(), 4u);
}

// A description without audio still gives a stream. However late its connection is reported, nothing connects again.
TEST_F(Events, AStreamThatGoesOnWithoutItsAudioIsKept)
{
    ASSERT_EQ(rig.Connect(), kOk);
    IgnoreResult(family.Raise(sc_event::AudioModeForbids{ScAudioRefusal{
        .direction = StreamDirection::Downstream, .mode = ServerAudioMode::Disabled, .streamGoesOn = true}}));
    OSThread_Sleep(300); // as a busy machine may delay the family's next event
    IgnoreResult(family.ReportConnected(CodecId::Mpeg4));
    // Watches for a while, since a reconnect wrongly left pending by the refusal would stop the
    // family only after some delay.
    EXPECT_FALSE(WaitUntil([&] { return family.stops > 0; }, 300ms));
    EXPECT_EQ(family.Starts(), 1u);

    // The refusal is still remembered: a reconnect for a quite different reason leaves the audio
    // out.
    IgnoreResult(family.Raise(sc_event::UdpFailed{}));
    EXPECT_EQ(family.WaitForStart(2).media, kMediaVideo) << "later runs ask for video alone";
}

// Each case interferes between the stop of the old run and the end of its channel, when the
// reconnect is decided but not yet carried out. The failing start comes last because its result
// stays set for later starts.
TEST_F(Events, AReconnectGivesWayToADisconnectAFailureOrARefusal)
{
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { IgnoreResult(StreamMgr_Disconnect(rig.Connection())); }, "5 11"},
        {[&] { IgnoreResult(family.Raise(sc_event::TransportBlocked{})); }, "5 10:80060007 11"},
        {[&] { family.startResult.store(kErrOutOfMemory); }, "5 10:80000002 11"},
    };
    // Keeps that gap open until the test calls End.
    family.endsWhenStopped = false;
    for (const auto& [interfere, history] : cases) {
        // Back to zero for each case, or the wait for the first stop would be satisfied by the
        // previous one.
        family.stops = 0;
        ASSERT_EQ(rig.Connect(), kOk);
        IgnoreResult(family.Raise(sc_event::RollToHttp{}));
        ASSERT_TRUE(WaitUntil([&] { return family.stops == 1; }));
        interfere();
        family.End();
        ASSERT_TRUE(rig.WaitFor(StreamStatus::Closed));
        EXPECT_EQ(rig.History(), history);
    }

    family.startResult.store(kOk);
    family.endsWhenStopped = true;
    // A status callback that returns a failure refuses the reconnect, and the stream closes.
    rig.onStatus = [](const ReceivedStatus&) { return kFailed; };
    ASSERT_EQ(rig.Connect(), kOk);
    IgnoreResult(family.Raise(sc_event::RollToHttp{}));
    ASSERT_TRUE(rig.WaitFor(StreamStatus::Closed));
    // One start for each of the three cases and one for the last connect. The reconnect that
    // failed is not among them, as the fake family returns startResult before it records a start.
    EXPECT_EQ(family.Starts(), 4u);
}

TEST_F(Events, AServerCannotAskForReconnectsForEverWithoutSendingAFrame)
{
    // Ten runs in a row without a frame are the limit. Run 5 delivers one and starts the count
    // afresh, so runs 6 to 15 use it up and the request made in run 15 fails. If the frame did not
    // count, the stream would close earlier and WaitForStart would throw.
    constexpr size_t kRunWithFrame = 5, kLastRun = kRunWithFrame + 10;
    ASSERT_EQ(rig.Connect(), kOk);
    for (size_t run = 1; run <= kLastRun; ++run) {
        // ReportConnected by itself waits only for the first start, so from the second run on this
        // wait keeps the events from reaching the run before.
        family.WaitForStart(run);
        IgnoreResult(family.ReportConnected(CodecId::Mpeg4));
        if (run == kRunWithFrame)
            family.Deliver(MediaKind::Video, Packet("mp4v"));
        IgnoreResult(family.Raise(sc_event::RollToHttp{}));
    }
    ASSERT_TRUE(rig.WaitFor(StreamStatus::Closed));
    EXPECT_THAT(rig.History(), testing::EndsWith("5 10:80060006 11"));
    EXPECT_EQ(family.Starts(), kLastRun);
}

// Video and audio frames may disagree without a report for each. In "a0 v1 a0 v1 a0 v3" the a0
// between the video frames is no change, and the inputs go 0, 1, 3. In "v0! a0 v0! v0" the audio
// frame does not bring the signal back; only the last video frame does.
TEST_F(Events, EachChangeOfInputsOrSignalIsReportedOnceWhicheverFramesCarryIt)
{
    // A frame is its kind (in capitals when it flags the fields as valid), its inputs, and "!" for a lost signal.
    const std::pair<std::string_view, const char*> cases[] = {
        {"v0 v1 v1 v0", "F000F/1 1/0 "},    {"a0 v1 a0 v1 a0 v3", "F000F/0 1/1 2/3 "},
        {"a5 v0 a5 v0 a4", "F000F/5 1/4 "}, {"V0 A0 V1 A0 V0 A1 A0", "F000F/0 1/1 1/0 "},
        {"V1 v0 V1", "F000F/1 "},           {"v0! a0 v0! v0", "lost F000F/0 back "},
    };
    std::string reports;
    rig.onStatus = [&](const ReceivedStatus& status) {
        // The first number marks the inputs that differ from the last report: from 1 to 3 gives
        // 2/3, from 5 to 4 gives 1/4. The first report of a connection carries F000F whatever the
        // inputs are, so it comes even for 0.
        if (const auto* diDo = std::get_if<stream_status::DiDoChanged>(&status.status))
            reports += Format("%X/%X ", diDo->changed, diDo->current);
        if (const auto* signal = std::get_if<stream_status::VideoSignal>(&status.status))
            reports += signal->lost ? "lost " : "back ";
        return kOk;
    };
    // Taken by value, because TakeUntil eats the string from the front.
    for (auto [frames, expected] : cases) {
        SCOPED_TRACE(frames);
        reports.clear();
        ASSERT_EQ(rig.Connect(), kOk);
        IgnoreResult(family.ReportConnected(CodecId::Mpeg4, CodecId::G729A));
        while (!frames.empty()) {
            const std::string_view frame = TakeUntil(frames, ' ');
            const bool isVideo = ToLower(frame[0]) == 'v';
            Bytes packet = Packet(isVideo ? "mp4v" : "729A");
            packet[8] = static_cast<uint8_t>(frame[1] - '0');
            packet[10] = frame[0] == 'V' || frame[0] == 'A' ? 0x10 : 0;
            // Byte 20 is the first extension byte, which exists because Packet adds one word by
            // default.
            packet[20] |= frame.ends_with('!') ? 0x10 : 0;
            family.Deliver(isVideo ? MediaKind::Video : MediaKind::Audio, packet);
        }
        ASSERT_TRUE(rig.Close());
        EXPECT_EQ(reports, expected);
    }
}

// The connected event arrives after Stop and before the end of the channel. It must neither cancel
// the reconnect nor bring back the audio.
TEST_F(Events, AConnectionThatComesUpDuringItsReconnectStillReconnects)
{
    family.endsWhenStopped = false;
    ASSERT_EQ(rig.Connect(), kOk);
    IgnoreResult(family.Raise(sc_event::AudioNotAuthorized{StreamDirection::Downstream}));
    ASSERT_TRUE(WaitUntil([&] { return family.stops == 1; }));
    IgnoreResult(family.ReportConnected(CodecId::Mpeg4));
    family.End();
    EXPECT_EQ(family.WaitForStart(2).media, kMediaVideo);
    EXPECT_EQ(rig.Count(StreamStatus::Closed), 0u);
}

TEST_F(Events, TalkEventsLeaveTheStreamAloneAndADeclinedChangeToHttpEndsIt)
{
    rig.onStatus = [](const ReceivedStatus& status) {
        return status.code == StreamStatus::ProtocolRolling ? kStreamDeclineHttp : kOk;
    };
    ASSERT_EQ(rig.Connect(), kOk);
    IgnoreResult(family.Raise(sc_event::PlaybackRange{SdpRange{10, 110.5}}));
    IgnoreResult(family.Raise(sc_event::Connected{ScMediaInfo{kMediaTalk}}));
    IgnoreResult(family.Raise(sc_event::AuthFailed{StreamDirection::Upstream}));
    IgnoreResult(family.Raise(
        sc_event::AudioModeForbids{ScAudioRefusal{StreamDirection::Upstream, ServerAudioMode::ListenOnly}}));
    IgnoreResult(family.Raise(sc_event::DirectionStopped{StreamDirection::Upstream}));
    // The position counts in ten-thousandths of the range reported above: 10 + 0.25 * 100.5 =
    // 35.125, which reaches the family as 35 whole seconds.
    EXPECT_EQ(StreamMgr_RtspSeek(rig.Connection(), 2500), kOk);
    EXPECT_EQ(family.seekSeconds, 35u);
    // The fake family implements Seek but no pause.
    EXPECT_EQ(StreamMgr_RtspPause(rig.Connection()), kScErrNotHandled);

    IgnoreResult(family.Raise(sc_event::ChangedToHttp{}));
    // The family learns from this result that the control declined. Nobody calls Stop, as the last
    // check shows.
    EXPECT_EQ(family.ReportConnected(CodecId::Mpeg4), kScDeclined);
    EXPECT_EQ(rig.History(), "23 17 31 22 18 5");
    EXPECT_EQ(family.stops, 0);
}

TEST_F(Events, IntraFramesAreAskedForPeriodicallyOnceVideoFlows)
{
    ASSERT_EQ(rig.Connect(), kOk);
    EXPECT_EQ(kOk, StreamMgr_SetOption(rig.Connection(), stream_option::PeriodicIntra{true, 1}));
    IgnoreResult(family.ReportConnected(CodecId::Mpeg4));
    // The option alone triggers nothing; requests wait for the first video frame.
    EXPECT_FALSE(WaitUntil([&] { return family.intraRequests > 0; }, 300ms));
    family.Deliver(MediaKind::Video, Packet("mp4v"));
    EXPECT_TRUE(WaitUntil([&] { return family.intraRequests >= 2; }));

    // The watchdog that asks does not take itself for idle.
    OSThread_Sleep(kWatchdogIdleMs + 200);
    const int asked = family.intraRequests;
    // Asks for two more, so a single request that was already due does not pass for a periodic
    // one.
    EXPECT_TRUE(WaitUntil([&] { return family.intraRequests >= asked + 2; }));
}

// A stream that plays gives the watchdog nothing to do. Its thread comes with a reconnect, a close or periodic
// requests, and goes when it has had nothing to do for a while, also when the next duty comes just as it ends.
TEST_F(Events, TheWatchdogRunsOnlyWhileItHasSomethingToDo)
{
    // Taken with the rig in place but before Connect, so that every later difference is the
    // watchdog's thread. The fake family adds none.
    const int threads = ThreadCount();
    const auto watchdogGone = [&] { return WaitUntil([&] { return ThreadCount() == threads; }, 3s); };
    ASSERT_EQ(rig.Connect(), kOk);
    IgnoreResult(family.ReportConnected(CodecId::Mpeg4));
    family.Deliver(MediaKind::Video, Packet("mp4v"));
    EXPECT_EQ(ThreadCount(), threads);

    // Its idle time begins as it has started the run; the next reconnect is asked for a little before its end, at
    // it, or after it.
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        IgnoreResult(family.Raise(sc_event::RollToHttp{}));
        family.WaitForStart(2 + round);
        EXPECT_EQ(ThreadCount(), threads + 1) << round;
        // The pauses miss the idle time by -15, -8, -1, 6, 13 and 20 ms, so the next reconnect
        // comes while the thread still waits, just as it ends, or after it.
        OSThread_Sleep(kWatchdogIdleMs - 15 + 7 * round);
    }
    ASSERT_TRUE(watchdogGone());
    // The first start and one for each round: no request was lost to a thread on its way out, and
    // none was served twice.
    EXPECT_EQ(family.Starts(), 1u + kRounds);

    IgnoreResult(family.ReportConnected(CodecId::Mpeg4));
    family.Deliver(MediaKind::Video, Packet("mp4v"));
    EXPECT_EQ(kOk, StreamMgr_SetOption(rig.Connection(), stream_option::PeriodicIntra{true, 1}));
    ASSERT_TRUE(WaitUntil([&] { return family.intraRequests > 0; }));
    EXPECT_EQ(kOk, StreamMgr_SetOption(rig.Connection(), stream_option::PeriodicIntra{false}));
    ASSERT_TRUE(watchdogGone());

    ASSERT_TRUE(rig.Close());
    EXPECT_TRUE(watchdogGone());
    EXPECT_EQ(rig.Count(StreamStatus::Closed), 1u);
}

// Records raised before a packet go out with that packet or not at all. The second set precedes a
// packet that is dropped, and must not turn up in the frame after it.
TEST_F(Events, RecordsOfAHeaderExtensionTravelInFrontOfTheirFrameOnly)
{
    // With a single buffer for each kind, a dropped packet that kept its buffer would make the
    // next Deliver throw.
    EXPECT_EQ(kOk, StreamMgr_SetOption(rig.Connection(), stream_option::BufferCounts{1, 1}));
    rig.param.protocol = StreamProtocol::Tcp;
    ASSERT_EQ(rig.Connect(), kOk);
    IgnoreResult(family.ReportConnected(CodecId::Mpeg4, CodecId::G729A));

    // Forty words make a header of 20 + 160 = 180 bytes. That is more than 127, so its record
    // needs the long form of the length, 81 B4.
    const Bytes packet = Packet("mp4v", 40);
    const ByteView header = ByteView{packet}.first(180);
    Bytes records = FromHex("02 02 4869  62 03 010203  01 81 B4");
    records.insert(records.end(), header.begin(), header.end());
    IgnoreResult(family.Raise(sc_event::ExtHeader{ScMediaBytes{MediaKind::Video, header}}));
    IgnoreResult(family.Raise(sc_event::ExtRecords{ScMediaBytes{MediaKind::Video, records}}));
    family.Deliver(MediaKind::Video, packet);
    // The first nine bytes are the two small records, 4 + 5, without the header record.
    IgnoreResult(family.Raise(sc_event::ExtRecords{ScMediaBytes{MediaKind::Video, ByteView{records}.first(9)}}));
    family.Deliver(MediaKind::Video, Packet("junk"));
    family.Deliver(MediaKind::Video, packet);
    // Ten bytes are shorter than the fixed header, so this packet gives no frame.
    family.Deliver(MediaKind::Audio, Bytes(10, 0x14));
    family.Deliver(MediaKind::Audio, Packet("729A"));

    const auto frames = rig.Video();
    ASSERT_EQ(frames.size(), 2u);
    const auto front = [](const ReceivedFrame& frame) {
        return Bytes{frame.outerPacket.begin(), frame.outerPacket.end() - 180};
    };
    // The length covers the records and the header: 4 + 5 + 3 + 180 = 192, or C0. The second frame
    // has only an empty record in front, 2 + 3 + 180 = 185, or B9.
    EXPECT_EQ(front(frames[0]), FromHex("000000C0  02 02 4869  62 03 010203  01 81 B4"));
    EXPECT_EQ(front(frames[1]), FromHex("000000B9  02 00  01 81 B4"));
    EXPECT_EQ(rig.Audio().size(), 1u);
}

} // namespace
} // namespace korvane::test
