// Capture, encoders and sessions, on a scripted microphone.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "foundation/os/sync.h"
#include "support/file_faults.h"
#include "support/files.h"
#include "support/pitch.h"
#include "talk/audio_capture.h"
#include "talk/g711_encoder.h"
#include "talk/mic_talk.h"

namespace korvane {
namespace {

using Samples = std::vector<int16_t>;
using namespace test;

// Only a view: the samples must outlive its use.
ByteView RawBytes(const Samples& samples)
{
    return {reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * sizeof(int16_t)};
}

// A ring of two halves with the test on one side and the recorder on the other. Speak fills a
// half, sets filled_ and blocks on read_, which Unlock sets once the recorder is done. This strict
// turn-taking is what keeps the two threads off the same bytes, as the ring itself has no lock.
class ScriptedBuffer final : public CaptureBuffer {
public:
    // The session or capture under test owns the buffer, so this pointer is good only until that
    // is released or creates another one.
    static inline ScriptedBuffer* newest = nullptr;
    // Shared by all tests in the process: a test that clears it has to set it again.
    static inline bool present = true;

    explicit ScriptedBuffer(uint32_t halfSize) : ring_(2 * halfSize) { newest = this; }

    // Fills one half after the other, and waits until each has been read.
    void Speak(ByteView sound)
    {
        // Only whole halves are played. A remainder shorter than a half is dropped, so sounds that
        // must arrive complete need a length that is a multiple of it.
        for (const size_t half = ring_.size() / 2; sound.size() >= half; sound = sound.subspan(half)) {
            std::ranges::copy(sound.first(half), ring_.begin() + position_);
            position_ = static_cast<uint32_t>((position_ + half) % ring_.size());
            Wake();
            ASSERT_TRUE(read_.Wait(30000));
        }
    }
    size_t HalfSize() const { return ring_.size() / 2; }

    bool Start() override { return works; }
    bool Stop() override { return works; }
    // Once unplugged, the time of every wait is over at once.
    void Wait(uint32_t timeoutMs) override { filled_.Wait(unplugged ? 0 : timeoutMs); }
    void Wake() override { filled_.Set(); }
    // Clearing works alone makes Start and Stop fail; reads fail only when the buffer is unplugged
    // as well.
    std::optional<uint32_t> ReadPosition() override
    {
        if (unplugged && !works)
            return std::nullopt;
        // The exchange makes the lag happen for a single call. Two bytes are one sample: with a
        // ring of 44096 and the position at 22048 it reports 22046, as if the half were one sample
        // short. Adding the ring size first keeps position 0 from wrapping below zero; it gives
        // 44094.
        return lagsOnce.exchange(false) ? (position_ + ring_.size() - 2) % ring_.size() : position_.load();
    }
    // Hands out the ring's own memory as one region, so the range asked for must not run past the
    // ring's end.
    std::optional<Regions> Lock(uint32_t offset, uint32_t size) override
    {
        return Regions{ByteSpan{ring_}.subspan(offset, size)};
    }
    bool Unlock(const Regions&) override { return read_.Set(), true; }

    // These switches are atomic because the test flips them while a recorder may be reading.
    std::atomic<bool> works{true};
    std::atomic<bool> lagsOnce{false};
    std::atomic<bool> unplugged{false};

private:
    Bytes ring_;
    std::atomic<uint32_t> position_{0};
    Event filled_;
    Event read_;
};

class ScriptedDevice final : public CaptureDevice {
    Result CreateBuffer(const WaveFormat&, uint32_t halfSize, std::unique_ptr<CaptureBuffer>& buffer) override
    {
        buffer = std::make_unique<ScriptedBuffer>(halfSize);
        return kOk;
    }
};

} // namespace

// The talk code calls this function by name, so it needs external linkage; that is why the unnamed
// namespace closes before it and opens again after it. A null device stands for a machine without
// a microphone.
std::unique_ptr<CaptureDevice> OpenDefaultCaptureDevice()
{
    return ScriptedBuffer::present ? std::make_unique<ScriptedDevice>() : nullptr;
}

namespace {

// Encodes all samples as one frame, one byte of code for each. The tests of the session use the
// result as the expected payload.
Bytes EncodeG711(const Samples& samples, EG711EncMode mode)
{
    alignas(4) uint8_t memory[20];
    // The array is aligned to 4, so memory + 1 is sure to be misaligned: the encoder has to cope
    // with whatever address the caller's memory has.
    const TG711EncInitOptions options{kG711EncVersion, static_cast<uint32_t>(samples.size()), mode, memory + 1};
    HG711Enc encoder = nullptr;
    Bytes codes(samples.size());
    const TG711EncFrameIO io{samples.data(), codes.data()};
    EXPECT_EQ(G711Enc_Initial(&encoder, &options), kOk);
    EXPECT_EQ(G711Enc_OneFrame(encoder, &io), kOk);
    IgnoreResult(G711Enc_Release(&encoder));
    return codes;
}

TEST(G711, CodesEverySampleWithinHalfAStepAsFfmpegDecodesIt)
{
    // The last two samples sit on either side of a step. A-law gives 0 to 15 the same code and
    // starts the next at 16; for µ-law, below, the border lies between 3 and 4.
    EXPECT_EQ(EncodeG711({0, -1, 32767, -32768, 15, 16}, EG711EncMode::ALaw), FromHex("D5 55 AA 2A D5 D4"));
    EXPECT_EQ(EncodeG711({0, -1, 32767, -32768, 3, 4}, EG711EncMode::MuLaw), FromHex("FF 7F 80 00 FF FE"));

    Samples all(65536);
    // The start value is an int, so the count can step past 32767 after the last element without
    // overflow.
    std::iota(all.begin(), all.end(), INT16_MIN);
    for (const auto& [mode, name] : {std::pair{EG711EncMode::ALaw, "alaw"}, {EG711EncMode::MuLaw, "mulaw"}}) {
        WriteBytes("codes", EncodeG711(all, mode));
        const std::string decoded = Output(std::string{"ffmpeg -v error -f "} + name + " -i codes -f s16le -");
        ByteReader in{AsBytes(decoded)};
        // Steps grow with the signal. From 16384 upwards an A-law step is 1024 wide, and half of
        // that, 512, is 16384 / 32. The added 8 is half of the smallest A-law step, which is what
        // counts near zero.
        for (const int sample : all)
            ASSERT_NEAR(static_cast<int16_t>(in.U16LE()), sample, 8 + std::abs(sample) / 32) << name;
    }
}

// Runs a whole session against the scripted microphone: Create hooks the packet callback to
// packets_, Say plays a sound and returns the joined payloads. packets_ has no lock, so the
// packets of a half must have been delivered before Unlock lets Speak return.
class TalkSession : public ::testing::Test {
protected:
    // The last number does not count the same thing for both codecs. Here 160 is the bytes of 80
    // samples, one G.729 frame; for G.711 below, 640 yields 640 codes, and so takes 640 samples.
    static constexpr MicTalkFormat kG729{CodecId::G729A, 8000, 1, 10, 160};
    static constexpr MicTalkFormat kG711{CodecId::G711U, 8000, 1, 1, 640};

    void SetUp() override
    {
        // This runs before every test, so registering an encoder again must succeed too.
        EXPECT_EQ(kOk, MicTalk_RegisterG729Encoder());
        EXPECT_EQ(kOk, MicTalk_RegisterG711Encoder());
        ASSERT_EQ(MicTalk_CreateManager(&manager_, kMicTalkVersion), kOk);
    }
    void TearDown() override
    {
        // The session goes before the manager that it was created from. Results are ignored
        // because a test may have released its session already or never got one.
        IgnoreResult(MicTalk_ReleaseSession(&session_));
        IgnoreResult(MicTalk_ReleaseManager(&manager_));
    }

    Result Create(const MicTalkFormat& format)
    {
        // Copies each packet, so that it can be parsed after the callback has returned.
        const MicTalkPacketCallback keep = [](void* self, const MediaFrame& packet, uint32_t) {
            static_cast<TalkSession*>(self)->packets_.emplace_back(packet.bytes.begin(), packet.bytes.end());
            return kOk;
        };
        return MicTalk_CreateSession(manager_, &session_, {format, 16, keep, this});
    }

    // The payloads of the packets that this sound makes.
    Bytes Say(const Samples& samples)
    {
        // Whatever earlier sounds produced is dropped, so a test can call Say repeatedly and look
        // at each sound alone.
        packets_.clear();
        ScriptedBuffer::newest->Speak(RawBytes(samples));
        Bytes payloads;
        for (Bytes& packet : packets_) {
            const std::optional<MediaFrame> frame = ParseMediaFrame(ByteView{packet});
            EXPECT_TRUE(frame);
            if (frame)
                payloads.insert(payloads.end(), frame->Payload().begin(), frame->Payload().end());
        }
        return payloads;
    }

    // The phase starts at zero on every call, so two calls with the same count give identical
    // samples and can serve as both input and expectation.
    static Samples Tone(size_t count)
    {
        Samples tone(count);
        for (size_t i = 0; i < count; ++i)
            tone[i] = static_cast<int16_t>(8000 * std::sin(i * 2 * std::acos(-1) * 440 / 8000));
        return tone;
    }

    HMicTalk manager_ = nullptr;
    HMicTalkSession session_ = nullptr;
    std::vector<Bytes> packets_;
};

TEST_F(TalkSession, SendsEverySampleOnceAtItsVolume)
{
    ASSERT_EQ(Create(kG711), kOk);
    ASSERT_EQ(MicTalk_Start(session_), kOk);
    // 16000 samples fill 25 packets of 640 exactly, so nothing is left over to spill into the next
    // sound.
    const Samples tone = Tone(16000);
    // The first position read is one sample behind; a session that trusted it blindly would lose
    // or repeat samples and fail the comparison.
    ScriptedBuffer::newest->lagsOnce = true;
    EXPECT_EQ(Say(tone), EncodeG711(tone, EG711EncMode::MuLaw));
    ASSERT_EQ(packets_.size(), 25u);
    EXPECT_EQ(packets_[0].size(), 28u + 640);
    EXPECT_EQ(AsText(packets_[0]).substr(4, 4), "G711");

    // 100 and 99 get different codes, which shows that full volume is a shade below 1.
    const std::tuple<int, int16_t, int16_t> volumes[] = {{250, 100, 99}, {50, -1000, -499}, {-5, 30000, 0}};
    // Volumes are cut to 0 to 100, so 250 acts as 100 and -5 as 0. Products are cut toward zero:
    // half of a scale just below 1 turns -1000 into a little less than 500 in size, hence -499.
    for (const auto& [volume, spoken, sent] : volumes) {
        EXPECT_EQ(kOk, MicTalk_SetVolume(session_, kMicTalkVolumeLevel, volume));
        EXPECT_EQ(Say(Samples(16000, spoken)), EncodeG711(Samples(16000, sent), EG711EncMode::MuLaw)) << volume;
    }
    // The loop ended at volume 0, so without this the silence below would prove nothing about
    // muting.
    EXPECT_EQ(kOk, MicTalk_SetVolume(session_, kMicTalkVolumeLevel, 100));
    EXPECT_EQ(kOk, MicTalk_SetMute(session_, true));
    // 0xFF is the µ-law code of sample 0: a muted session keeps sending packets, filled with
    // silence.
    EXPECT_EQ(Say(tone), Bytes(16000, 0xFF));
}

TEST_F(TalkSession, G729PacketsHoldTheToneForFfmpeg)
{
    ASSERT_EQ(Create(kG729), kOk);
    ASSERT_EQ(MicTalk_Start(session_), kOk);
    const Bytes typedFrames = Say(Tone(8000));
    ASSERT_EQ(packets_.size(), 10u);
    // 8000 samples make 100 frames of 80, each a type byte followed by 10 bytes of speech.
    ASSERT_EQ(typedFrames.size(), 100u * 11);

    Bytes frames;
    // ffmpeg expects bare 10-byte frames, so the type byte at the head of every 11 is left out.
    for (size_t i = 0; i < typedFrames.size(); ++i) {
        if (i % 11 != 0)
            frames.push_back(typedFrames[i]);
    }
    WriteBytes("talk.g729", frames);
    EXPECT_NEAR(PitchOf("ffmpeg -v error -f g729 -i talk.g729 -f wav -"), 440, 10);
}

TEST_F(TalkSession, RefusesFormatsThatItsCodecCannotTake)
{
    for (const MicTalkFormat& format : {MicTalkFormat{CodecId::G711U, 8000, 1, 2, 160},
                                        {CodecId::G711U, 8000, 1, 1, 5121},
                                        {CodecId::G729A, 8000, 1, 10, 80},
                                        {CodecId::G729A, 8000, 1, 65, 160},
                                        {CodecId::Aac, 8000, 1, 1, 160}})
        EXPECT_EQ(Create(format), kErrBadArgument) << format.framesPerPacket << " x " << format.frameSize;

    ASSERT_EQ(Create(kG711), kOk);
    // A refused option must leave the session as it was: it still starts below and still sends
    // µ-law.
    EXPECT_EQ(MicTalk_SetOption(session_, MicTalkOption::Codec, kCodecG729A), kErrBadArgument);
    EXPECT_EQ(MicTalk_SetOption(session_, MicTalkOption::FramesPerPacket, 2), kErrBadArgument);
    EXPECT_EQ(MicTalk_SetOption(session_, MicTalkOption::FrameSize, 0), kErrBadArgument);
    EXPECT_EQ(MicTalk_SetOption(session_, MicTalkOption::FrameSize, 5000), kOk);
    ASSERT_EQ(MicTalk_Start(session_), kOk);
    EXPECT_EQ(Say(Tone(10000)), EncodeG711(Tone(10000), EG711EncMode::MuLaw));
}

TEST_F(TalkSession, ReportsAMissingOrBrokenMicrophone)
{
    ScriptedBuffer::present = false;
    EXPECT_EQ(Create(kG711), kTalkErrCapture);
    ScriptedBuffer::present = true;
    ASSERT_EQ(Create(kG711), kOk);
    ScriptedBuffer::newest->works = false;
    EXPECT_EQ(MicTalk_Start(session_), kTalkErrCapture);
    // A failed start does not use up the session; the same one starts once the device works.
    ScriptedBuffer::newest->works = true;
    EXPECT_EQ(MicTalk_Start(session_), kOk);
    ScriptedBuffer::newest->works = false; // the release must end the thread all the same
}

TEST_F(TalkSession, TellsOnceThatTheMicrophoneHasGone)
{
    struct Watch {
        std::atomic<int> losses{0};
        Event lost;
    };
    const MicTalkCaptureLostCallback count = [](void* context) {
        auto& watch = *static_cast<Watch*>(context);
        // Counted before the signal, so the count is up to date when the waiting test wakes.
        ++watch.losses;
        watch.lost.Set();
    };
    // A device that has gone may fail every read, or just fall silent.
    for (const bool readsFail : {false, true}) {
        SCOPED_TRACE(readsFail);
        Watch watch;
        ASSERT_EQ(Create(kG711), kOk);
        ASSERT_EQ(MicTalk_SetCaptureLostCallback(session_, count, &watch), kOk);
        ASSERT_EQ(MicTalk_Start(session_), kOk);
        // Speak drops what does not fill a half, so these 1280 samples yield one full packet
        // instead of two. It also proves that the capture ran before the loss.
        EXPECT_EQ(Say(Tone(1280)).size(), 640u);
        // Set before unplugged, so that the first read after the loss already fails or succeeds as
        // this round wants.
        ScriptedBuffer::newest->works = !readsFail;
        ScriptedBuffer::newest->unplugged = true;
        // Ends a wait that began with its normal timeout; later ones return at once because of
        // unplugged.
        ScriptedBuffer::newest->Wake();
        ASSERT_TRUE(watch.lost.Wait(30000));
        // Stop on the buffer reports works, so it has to be true again for the session's stop to
        // succeed.
        ScriptedBuffer::newest->works = true;
        EXPECT_EQ(MicTalk_Stop(session_), kOk);
        EXPECT_EQ(watch.losses, 1);
        // The session holds a pointer to this round's watch and must be gone before that leaves
        // scope.
        EXPECT_EQ(MicTalk_ReleaseSession(&session_), kOk);
    }
}

TEST(Capture, RecordsIntoFilesAndReportsAFullDisk)
{
    HAudioCaptureDevice device = nullptr;
    ASSERT_EQ(AudioCapture_Create(&device, kAudioCaptureVersion), kOk);
    for (const CaptureFileKind kind : {CaptureFileKind::Raw, CaptureFileKind::Wave}) {
        Event failed;
        const CaptureCallback watch = [](void* event, const CaptureEvent& what) {
            if (std::holds_alternative<CaptureReadFailed>(what))
                static_cast<Event*>(event)->Set();
        };
        HAudioCapture capture = nullptr;
        ASSERT_EQ(AudioCapture_Open(
                      device, &capture,
                      {CaptureMode::File, 2, 44100, 16, "out", kind, CaptureFileMoment::EveryStart, watch, &failed}),
                  kOk);
        const Bytes block(22048, 7);
        // An eighth of a second of 16-bit stereo at 44100 Hz is 22050 bytes; whole sample pairs of
        // 4 bytes make it 22048. Speak would play nothing from a shorter block.
        ASSERT_EQ(ScriptedBuffer::newest->HalfSize(), block.size());
        EXPECT_EQ(AudioCapture_Stop(capture), kCaptureNotRunning);

        ASSERT_EQ(AudioCapture_Start(capture), kOk);
        EXPECT_EQ(AudioCapture_Start(capture), kCaptureAlreadyRunning);
        {
            // Every file operation fails from the first one on, until the fault leaves this block.
            const FileFault fault{0, FileFaultKind::FailFromThenOn, FileStatus::DiskFull};
            ScriptedBuffer::newest->Speak(block);
            EXPECT_TRUE(failed.Wait(30000));
        }
        IgnoreResult(AudioCapture_Stop(capture));

        ASSERT_EQ(AudioCapture_Start(capture), kOk);
        // The file begins anew at every start, so only this block ends up in it, and Close has to
        // finish it without a Stop before.
        ScriptedBuffer::newest->Speak(block);
        EXPECT_EQ(AudioCapture_Close(&capture), kOk);
        // The 44 bytes are the 12 of the RIFF header, 24 of the format chunk and 8 of the data
        // chunk's header.
        EXPECT_EQ(ReadBytes("out").size(), block.size() + (kind == CaptureFileKind::Wave ? 44 : 0));
    }
    IgnoreResult(AudioCapture_Release(&device));
}

} // namespace
} // namespace korvane
