/*
 * Checks the AMR decoder against sox for speech, pauses, mode changes and lost frames, and against
 * itself for the storage, packed and serial formats. Clips are split into storage frames, from
 * which Packed makes the packed ones through the decoder's own reordering call. Later tests
 * disturb a stream with refused, bad or missing frames and compare levels or samples by frame
 * number, so the positions in those lists matter.
 */
#include <gtest/gtest.h>

#include <random>

#include "codecs/audio/amr/amr_decoder.h"
#include "signals.h"
#include "support/process.h"

namespace korvane::test {
namespace {

constexpr size_t kFrame = kAmrFrameSamples;
constexpr int kModes = 8;
// A storage header holds the frame type in bits 3 to 6 and the quality bit below it: 0x7C is type
// 15 and 0x44 is type 8, both marked good.
constexpr uint8_t kNoData = 0x7C;
constexpr uint8_t kSid = 0x44;
constexpr uint8_t kQualityBit = 0x04;

std::vector<Bytes> StorageFrames(int mode)
{
    return SplitAmrFile(ReadBytes(AmrFile(mode)));
}

// The frames come without the file's opening line, so echo puts it back, newline included.
Pcm DecodedBySox(const std::vector<Bytes>& frames)
{
    WriteBytes("frames", Joined(frames));
    Output("(echo '#!AMR'; cat frames) >in.amr && sox -t amr-nb in.amr -t raw -e signed -b 16 out.pcm");
    return ReadPcm("out.pcm");
}

std::vector<Bytes> SpeechOnly(std::vector<Bytes> frames)
{
    // Good speech headers end at 0x3C for mode 7, so comparing with 0x44 removes both comfort
    // noise and empty frames.
    std::erase_if(frames, [](const Bytes& frame) { return frame[0] >= kSid; });
    return frames;
}

std::vector<Bytes> Packed(std::vector<Bytes> frames)
{
    for (Bytes& frame : frames) {
        Bytes packed(frame.size());
        uint32_t size = 0;
        EXPECT_EQ(AMRDec_ReorderFrame(frame.data(), static_cast<uint32_t>(frame.size()), &size, packed.data()), kOk);
        EXPECT_EQ(size, frame.size());
        frame = packed;
    }
    return frames;
}

TEST(Amr, EveryModeEqualsSoxThroughSpeechAndPauses)
{
    for (int mode = 0; mode < kModes; ++mode) {
        const std::vector<Bytes> frames = StorageFrames(mode);
        // Makes sure that the clip has pauses, or comfort noise would go untested.
        ASSERT_GT(std::ranges::count(frames, kSid, [](const Bytes& frame) { return frame[0]; }), 5);
        EXPECT_EQ(Difference(DecodeEach(AudioFormat::AmrStorage, frames), DecodedBySox(frames)), "") << mode;
    }
}

TEST(Amr, EqualsSoxThroughModeChangesAndLostFrames)
{
    std::vector<std::vector<Bytes>> modes;
    for (int mode = 0; mode < kModes; ++mode)
        modes.push_back(StorageFrames(mode));
    std::minstd_rand random;
    std::vector<Bytes> frames;
    for (const int modesInUse : {3, kModes}) { // the three lowest have the most concealment
        for (size_t i = 0, lost = 0; i < modes[0].size(); ++i) {
            // One draw in twenty starts a loss of 1 to 1 + 2 * 4 = 9 frames; otherwise the count
            // runs down, and (lost > 0) keeps the unsigned value from wrapping below 0. The
            // generator has its default seed, so each run loses the same frames.
            lost = random() % 20 == 0 ? 1 + random() % 3 * (random() % 5) : lost - (lost > 0);
            // The mode changes every seven frames: with three in use, frames 0 to 6 have mode 0
            // and frame 21 returns to it. Taking frame i from each clip keeps the speech
            // continuous.
            frames.push_back(lost > 0 ? Bytes{kNoData} : modes[i / 7 % modesInUse][i]);
        }
    }
    EXPECT_EQ(Difference(DecodeAll(AudioFormat::AmrStorage, Joined(frames)), DecodedBySox(frames)), "");
}

TEST(Amr, ThePackedAndSerialFormatsGiveTheSameSpeech)
{
    for (int mode = 0; mode < kModes; ++mode) {
        std::vector<Bytes> storage = SpeechOnly(StorageFrames(mode));
        storage.resize(50);
        const std::vector<Bytes> packed = Packed(storage);
        std::vector<Bytes> serial;
        for (const Bytes& frame : packed) {
            // 250 words of 16 bits, low byte first: the frame type, left at 0 for speech, then one
            // word for each bit.
            Bytes& words = serial.emplace_back(500);
            for (size_t bit = 0; bit < 8 * (frame.size() - 1); ++bit)
                words[2 * (1 + bit)] = frame[1 + bit / 8] >> (7 - bit % 8) & 1;
            // Must follow the loop. Mode 7 has 31 bytes, or 248 bits with padding, so the loop
            // also writes word 245, where the mode belongs after the 244 speech bits.
            words[2 * 245] = static_cast<uint8_t>(mode);
        }
        const Pcm expected = DecodeEach(AudioFormat::AmrStorage, storage);
        EXPECT_EQ(Difference(DecodeEach(AudioFormat::AmrPacked, packed), expected), "") << mode;
        EXPECT_EQ(Difference(DecodeEach(AudioFormat::AmrSerial, serial), expected), "") << mode;
    }
}

TEST(Amr, ReorderingTakesOnlyWholeGoodSpeechFrames)
{
    const struct {
        uint8_t header;
        uint32_t length;
        // The accepted header has its top bit set, which is ignored. The others are a byte short,
        // marked bad, have a padding bit set, or aren't speech.
        Result result;
    } kCases[] = {{0xBC, 32, kOk},     {0x3C, 31, kFailed}, {0x38, 32, kFailed},
                  {0x3D, 32, kFailed}, {kSid, 6, kFailed},  {kNoData, 1, kFailed}};
    for (const auto& c : kCases) {
        const Bytes frame(c.length, c.header);
        uint8_t packed[kAmrMaxFrameBytes] = {0xEE};
        uint32_t size = 0;
        EXPECT_EQ(AMRDec_ReorderFrame(frame.data(), c.length, &size, packed), c.result) << +c.header;
        // The packed header is the bare mode, 7. After a refusal the 0xEE must still be there.
        EXPECT_EQ(packed[0], c.result == kOk ? 0x07 : 0xEE);
    }
}

TEST(Amr, RefusedFramesLeaveNoTrace)
{
    std::vector<Bytes> frames = Packed(SpeechOnly(StorageFrames(7)));
    frames.resize(20);
    frames[10] = FromHex("3F 0000000000"); // no data: it goes by the previous mode
    const Pcm expected = DecodeEach(AudioFormat::AmrPacked, frames);
    const auto decoder = AudioDecoder::Open(AudioFormat::AmrPacked);
    // The bad frames also precede frame 10, which relies on the remembered mode, so a refusal that
    // changed the mode would show there.
    for (size_t i = 0; i < frames.size(); ++i) {
        // An unknown type, speech of an unknown mode, a cut frame of another mode, a cut SID, nothing at all.
        for (const Bytes& bad : {Bytes(32, 0x87), Bytes(32, 0x08), Bytes(12, 0x00), Bytes(5, 0x20), Bytes{}})
            EXPECT_EQ(decoder->Decode(bad), kFailed);
        ASSERT_EQ(decoder->Decode(frames[i]), kOk);
        ASSERT_EQ(Difference(decoder->Samples(), Frames(expected, kFrame, i)), "") << i;
    }
}

TEST(Amr, FramesMarkedBadFadeAndSpeechRecovers)
{
    constexpr size_t kLoss = 10, kLength = 10;
    std::vector<Bytes> frames = SpeechOnly(StorageFrames(4));
    const Pcm intact = DecodeEach(AudioFormat::AmrStorage, frames);
    // Clears the quality bit in frames 10 to 19 but leaves the speech bits in place.
    for (size_t i = kLoss; i < kLoss + kLength; ++i)
        frames[i][0] &= ~kQualityBit;
    const Pcm concealed = DecodeEach(AudioFormat::AmrStorage, frames);
    const double before = Rms(Frames(intact, kFrame, kLoss - 1));
    EXPECT_GT(Rms(Frames(concealed, kFrame, kLoss)), before / 4);
    EXPECT_LT(Rms(Frames(concealed, kFrame, kLoss + kLength - 1)), before / 20);
    // Compares from frame 80, sixty frames after the loss, which gives the decoder's memory time
    // to converge.
    EXPECT_GT(SnrDecibels(Frames(concealed, kFrame, 80, 60), Frames(intact, kFrame, 80, 60)), 20);
}

TEST(Amr, ComfortNoiseMutesWithoutUpdatesAndReturnsWithOne)
{
    const Bytes loudSid = FromHex("44 2A F6 38 05 1E");
    std::vector<Bytes> frames(260, Bytes{kNoData});
    frames[0] = frames[200] = loudSid;
    const Pcm noise = DecodeEach(AudioFormat::AmrStorage, frames);
    const double level = Rms(Frames(noise, kFrame, 5, 5));
    EXPECT_GT(level, 100);
    EXPECT_NEAR(Rms(Frames(noise, kFrame, 45, 5)), level, level / 4);
    // By now 194 frames have passed without an update, and the noise must be exactly silent; the
    // SID at frame 200 brings it back.
    EXPECT_EQ(Rms(Frames(noise, kFrame, 195, 5)), 0);
    EXPECT_GT(Rms(Frames(noise, kFrame, 201, 40)), level / 4);
}

TEST(Amr, AHomingFrameResetsTheDecoder)
{
    const Bytes homing = FromHex("00 F8 9D 38 CC 03 28 F7 0F B1 82 3D 36"); // MR475, packed
    std::vector<Bytes> speech = Packed(SpeechOnly(StorageFrames(0)));
    speech.resize(20);
    std::vector<Bytes> frames = speech;
    frames.insert(frames.end(), 2, homing);
    frames.insert(frames.end(), speech.begin(), speech.end());

    const Pcm heard = DecodeEach(AudioFormat::AmrPacked, frames);
    const Pcm answer(kFrame, 8);
    // The first homing frame, number 20, is decoded with the state that the speech left and only
    // then resets the decoder. The second meets the reset state and gives the fixed answer of 8s,
    // and the speech from frame 22 must sound as it did at the start.
    EXPECT_NE(Difference(Frames(heard, kFrame, 20), answer), "");
    EXPECT_EQ(Difference(Frames(heard, kFrame, 21), answer), "");
    EXPECT_EQ(Difference(Frames(heard, kFrame, 22, 20), Frames(heard, kFrame, 0, 20)), "");
    // A new decoder is already in the reset state, so one homing frame is enough.
    EXPECT_EQ(DecodeEach(AudioFormat::AmrPacked, {homing}), answer);
}

} // namespace
} // namespace korvane::test
