#include "avsync/avi_bridge.h"

#include "avirec/recorder.h"
#include "avirec/session.h"
#include "avsync/support/fake_platform.h"
#include "avsync/support/rig.h"
#include "support/process.h"
#include "support/recording/flash_and_beep.h"
#include "support/recording/judge.h"

#include <gmock/gmock.h>

#include <cstring>
#include <map>

namespace korvane::test {
namespace {

// The host's clock of the sessions below, for tests that play a stream in time.
uint64_t arrivalMs = 0;

// A session that the engine decodes for.
struct PacketRecorder {
    explicit PacketRecorder(const std::string& name)
    {
        const TAviRecParam param{.tickMs = [] { return arrivalMs; }};
        const TAviRecStartParam start = StartParam(name);
        Must(AviRec_CreateSettings(&settings, engine.handle, &AvSync_RecDecoderCallbacks()));
        Must(AviRec_CreateWithDecoder(settings, &session, &param));
        Must(AviRec_Start(session, &start));
    }
    ~PacketRecorder()
    {
        IgnoreResult(AviRec_Release(&session));
        IgnoreResult(AviRec_ReleaseSettings(&settings));
    }

    Result Input(const Packet& packet) { return session->InputPacket(packet.info); }

    FakeDevices devices;
    FakeEngine engine{devices, kAvSyncNoDisplay};
    HAviRecSettings settings = nullptr;
    HAviRec session = nullptr;
};

TEST(AviBridge, FlashesAndBeepsStayInStepThoughTheSoundArrivesAhead)
{
    const std::vector<Packet> packets = FlashAndBeep(CodecId::Mpeg4);
    std::multimap<int64_t, const Packet*> arrivals;
    for (const Packet& packet : packets)
        arrivals.emplace(TimeOf(packet) + (IsVideoCodec(packet.info.codec) ? 800 : 0), &packet);
    {
        PacketRecorder recorder{"step.avi"};
        for (const auto& [time, packet] : arrivals) {
            arrivalMs = static_cast<uint64_t>(time);
            ASSERT_EQ(recorder.Input(*packet), kOk) << time;
        }
    }
    EXPECT_EQ(Complaints("step.avi"), "");
    EXPECT_EQ(OutOfStep("step.avi"), "");
    EXPECT_NEAR(VideoFacts("step.avi").frames, 110, 1);
    EXPECT_NEAR(static_cast<double>(SoundOf("step.avi").size()) / kBeepSampleRate, 11, 0.11);
}

TEST(AviBridge, FieldsAreDoubledAndDecodingSurvivesBadFramesAndNewCodecs)
{
    {
        PacketRecorder recorder{"fields.avi"};
        EXPECT_EQ(recorder.Input(VideoPacket(CodecId::Jpeg, Bytes(50, 1))), kAvSyncErrCodecFailed);
        EXPECT_EQ(recorder.Input(JpegCard({704, 240})), kOk);
        EXPECT_EQ(recorder.Input(AudioPacket(CodecId::G711U, 0, {Bytes(2049)})), kAvSyncErrCodecFailed);
        EXPECT_EQ(recorder.Input(AudioPacket(CodecId::G729A, 0, std::vector(10, Bytes(10, 0x55)))), kOk);
        const std::vector<Bytes> tone = AacTone(440, 16000, 1, 1);
        EXPECT_EQ(recorder.Input(AudioPacket(CodecId::Aac, 16000, {tone.begin(), tone.begin() + 14}, 100)), kOk);
    }
    EXPECT_EQ(Complaints("fields.avi"), "");
    EXPECT_TRUE(ReadImage("-i fields.avi", {704, 480}).Shows(kTestCard));
    EXPECT_EQ(SoundOf("fields.avi").size(), 8000u);
}

// Each G.711 byte is recorded as the sample that ffmpeg decodes it to, in frames of any length.
TEST(AviBridge, G711IsRecordedAsTheSoundItStandsFor)
{
    for (const std::string law : {"mulaw", "alaw"}) {
        SCOPED_TRACE(law);
        const std::string tone = "ffmpeg -v error -f lavfi -i sine=f=400:r=8000:d=2 -f " + law + " -";
        const std::string coded = Output(tone);
        const std::string decoded = Output(tone + " | ffmpeg -v error -f " + law + " -ar 8000 -ac 1 -i - -f s16le -");
        ASSERT_EQ(decoded.size(), 2 * coded.size());
        {
            PacketRecorder recorder{law + ".avi"};
            const CodecId codec = law == "mulaw" ? CodecId::G711U : CodecId::G711A;
            // As cameras send it: 20, 30 and 10 ms to a packet.
            for (size_t at = 0, index = 0; at < coded.size(); ++index) {
                const size_t length = std::min<size_t>(std::array{160, 240, 80}[index % 3], coded.size() - at);
                const Bytes frame(coded.begin() + at, coded.begin() + at + length);
                ASSERT_EQ(recorder.Input(AudioPacket(codec, 0, {frame}, static_cast<uint32_t>(at / 8))), kOk);
                at += length;
            }
        }
        const std::vector<int16_t> heard = SoundOf(law + ".avi");
        ASSERT_GE(heard.size(), coded.size());
        EXPECT_EQ(std::memcmp(heard.data(), decoded.data(), decoded.size()), 0);
    }
}

TEST(AviBridge, PicturesOf360AcrossAreWholeInEveryCodec)
{
    const std::pair<Size, Size> cases[] = {
        {{360, 240}, {360, 240}}, {{360, 288}, {360, 288}}, {{704, 240}, {704, 480}}};
    for (const CodecId codec : {CodecId::Jpeg, CodecId::Mpeg4}) {
        for (const auto& [sent, recorded] : cases) {
            const std::string name = "shape-" + std::to_string(WireValue(codec)) + "-" + std::to_string(sent.width) +
                                     "x" + std::to_string(sent.height) + ".avi";
            SCOPED_TRACE(name);
            {
                PacketRecorder recorder{name};
                ASSERT_EQ(recorder.Input(codec == CodecId::Jpeg ? JpegCard(sent) : Mpeg4Cards(sent, 1)[0]), kOk);
            }
            const StreamFacts video = VideoFacts(name);
            EXPECT_EQ(std::pair(video.width, video.height), std::pair(recorded.width, recorded.height));
            EXPECT_TRUE(ReadImage("-i " + name, recorded).Shows(kTestCard));
        }
    }
}

TEST(AviBridge, ARecorderNeedsABoundEngineWithADisplay)
{
    const TAviRecParam param;
    HAvSyncAviRecorder recorder = nullptr;
    FakeDevices devices;
    const FakeEngine blind{devices, kAvSyncNoDisplay};
    EXPECT_EQ(kOk, AvSync_BindAviRecorder(blind.handle));
    EXPECT_EQ(AvSync_CreateAviRecorder(blind.handle, &recorder, &param), kAvSyncErrNoDisplay);

    const FakeEngine engine{devices};
    EXPECT_EQ(AvSync_CreateAviRecorder(engine.handle, &recorder, &param), kErrNotSupported);
    ASSERT_EQ(AvSync_BindAviRecorder(engine.handle), kOk);
    EXPECT_EQ(AvSync_CreateAviRecorder(engine.handle, &recorder, nullptr), kErrBadArgument);
    EXPECT_EQ(recorder, nullptr);
    ASSERT_EQ(AvSync_CreateAviRecorder(engine.handle, &recorder, &param), kOk);
    EXPECT_EQ(AvSync_ReleaseAviRecorder(&recorder), kOk);
    EXPECT_EQ(AvSync_AviRecorderStop(recorder), kErrNullArgument);
}

} // namespace
} // namespace korvane::test
