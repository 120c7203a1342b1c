/*
 * Checks the AAC decoder against ffmpeg's output and against its own output for the same audio in
 * other framings. Encoded clips cover ordinary streams; for the rest, strings of binary digits are
 * joined into blocks, turned into bytes by FromBits and, where a header is wanted, wrapped by
 * AdtsFrame. The damage tests put a bad block among good ones and compare what follows with an
 * undisturbed decode, because each block overlaps the next and leftover state would be heard
 * there. Tests share fixed file names such as theirs.pcm, so a later decode overwrites an earlier
 * one.
 */
#include <gtest/gtest.h>

#include <bitset>

#include "codecs/audio/aac/aac_decoder.h"
#include "signals.h"
#include "support/process.h"

namespace korvane::test {
namespace {

using std::string;

// Samples of one channel; interleaved stereo frames are 2 * kFrame long.
constexpr size_t kFrame = kAacFrameSamples;
constexpr size_t kAdtsHeaderBytes = 7;
// Allowance for comparisons with ffmpeg, whose rounding may differ. Comparisons between two of our
// own decodes leave it out.
constexpr int kLastPlaces = 2;

// The result also stays behind in theirs.pcm, which the noise test reads again. -xerror makes
// ffmpeg stop on an error instead of carrying on with a partial result.
Pcm DecodedByFfmpeg(const string& path)
{
    Output("ffmpeg -v error -xerror -y -f aac -i " + Quoted(path) + " -f s16le theirs.pcm");
    return ReadPcm("theirs.pcm");
}

// Fits frames without checksums, whose header is 7 bytes. The bare blocks no longer tell their
// sample rate, so the caller has to supply it when decoding.
std::vector<Bytes> WithoutHeaders(std::vector<Bytes> frames)
{
    for (Bytes& frame : frames)
        frame = Bytes(frame.begin() + kAdtsHeaderBytes, frame.end());
    return frames;
}

TEST(Aac, EqualsFfmpegAsAdtsAndRaw)
{
    const struct {
        int rate;
        int channels;
        const char* options;
    } kCases[] = {
        {8000, 1, "-b:a 16k"},   {11025, 2, "-b:a 24k"},           {16000, 2, "-b:a 24k"},
        {22050, 1, "-b:a 120k"}, {32000, 2, "-b:a 64k -aac_ms 1"}, {44100, 2, "-b:a 48k -aac_ms 0"},
        {48000, 2, "-b:a 256k"}, {96000, 1, "-b:a 96k"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rate);
        // Noise substitution is off because each decoder invents its own noise, which could never
        // match sample by sample.
        const string file = AacFile(c.rate, c.channels, string{"-aac_pns 0 "} + c.options);
        const Pcm ours = DecodeAll(AudioFormat::Aac, ReadBytes(file));
        EXPECT_EQ(Difference(ours, DecodedByFfmpeg(file), kLastPlaces), "");
        // A rate a little above the standard one must select the same bands.
        EXPECT_EQ(
            Difference(DecodeEach(AudioFormat::Aac, WithoutHeaders(SplitAdts(ReadBytes(file))), c.rate + 900), ours),
            "");
    }
}

TEST(Aac, SubstitutedNoiseHasFfmpegsEnergyInEveryBand)
{
    const string file = Generated("noise.aac", "ffmpeg -v error -f lavfi -i anoisesrc=d=2:a=0.2:r=32000:seed=1 -f lavfi"
                                               " -i anoisesrc=d=2:a=0.4:r=32000:seed=2 -filter_complex amerge -b:a 48k"
                                               " -cutoff 14000 -aac_pns 1 -f adts $OUT");
    const Pcm ours = DecodeAll(AudioFormat::Aac, ReadBytes(file));
    // Guards the test itself: without substituted noise the two decoders would agree closely, and
    // the energy comparison would prove nothing. The call also writes the theirs.pcm that is
    // filtered below.
    ASSERT_LT(SnrDecibels(ours, DecodedByFfmpeg(file)), 20) << "the encoder substituted no noise";
    WriteBytes("ours.pcm", {reinterpret_cast<const uint8_t*>(ours.data()), ours.size() * sizeof(int16_t)});
    // The leading digit is the channel that sox's remix picks; the sinc filter then keeps the
    // band. The sources differ in seed and loudness, so the two channels are distinct.
    for (const char* band : {"1 sinc 4k-6k", "1 sinc 9k-13k", "2 sinc 1k-4k", "2 sinc 6k-9k", "2 sinc 9k-13k"}) {
        const auto level = [&](const string& name) {
            Output("sox -t raw -r 32000 -e signed -b 16 -c 2 " + name + " -t raw band.pcm remix " + band);
            return Rms(ReadPcm("band.pcm"));
        };
        // Within 5 percent, about 0.4 dB. Both calls use band.pcm, and each reads it before the
        // other overwrites it.
        EXPECT_NEAR(level("ours.pcm") / level("theirs.pcm"), 1, 0.05) << band;
    }
}

// Blocks written by hand, at 44100 Hz, for what ffmpeg's encoder never sends. Spaces only separate fields.
Bytes FromBits(const string& text)
{
    Bytes bytes;
    size_t count = 0;
    for (const char digit : text) {
        if (digit == ' ')
            continue;
        // Adds a zero byte when count reaches a multiple of 8 and otherwise changes nothing, so
        // unused bits of the last byte stay 0.
        bytes.resize(count / 8 + 1);
        // Fills from the top bit down: the tenth digit has count 9 and lands in bit 6 of the
        // second byte. "101" alone becomes 0xA0.
        bytes.back() |= static_cast<uint8_t>((digit - '0') << (7 - count++ % 8));
    }
    return bytes;
}

// A global gain of 180, from which the scale factors count.
const string kGain = "10110100 ";
// A long window of the first shape, one scale factor band, no prediction.
const string kOneLongBand = "0 00 0 000001 0 ";
// The last 0 codes a difference of zero, so the band's scale factor equals the gain.
const string kQuadSection = "0001 00001 0 "; // codebook 1 for one band, and its scale factor
const string kNoTools = "0 0 0 ";            // pulses, TNS, gain control
const string kQuad = "11111111000 ";         // -1, -1, -1, -1
// The order is fixed by the bitstream: gain, window, sections and scale factors, tools, then
// spectrum.
const string kChannel = kGain + kOneLongBand + kQuadSection + kNoTools + kQuad;
const string kSingle = "000 0000 ";
// Must be followed by the bit that says whether both channels share one window description.
const string kPair = "001 0000 ";
const string kEnd = "111 ";
// Codebook 11, the one with escapes. The spectrum is left for the test to append.
const string kEscapeChannel = kGain + kOneLongBand + "1011 00001 0 " + kNoTools;
// A 16 in this codebook announces an escape, whose bits must come next.
const string kSixteenAndZero = "111000010 0 ";
// One front channel at sampling index 4, 44100 Hz. The first 13 characters, up to and including
// the index, are cut off where a test needs another rate.
const string kMonoProgram = "0000 01 0100 0001 0000 0000 00 000 0000 0 0 0 0 0000 ";

Bytes AdtsFrame(int channels, const std::vector<Bytes>& blocks, bool isProtected = false)
{
    // Filler in place of real checksums and block positions; what matters is its length. Two
    // protected blocks take 4 bytes in front and 2 after each block, while a single one takes just
    // 2 in front.
    const Bytes check(isProtected ? 2 : 0, 0xAA);
    std::vector<Bytes> parts(blocks.size(), check);
    for (const Bytes& block : blocks)
        parts.insert(parts.end(), {block, blocks.size() > 1 ? check : Bytes{}});
    const Bytes body = Joined(parts);
    // Takes one to four blocks, since the final two bits hold the count less one. The length field
    // covers header, filler and blocks.
    return Joined({FromBits("111111111111 0 00" + string{isProtected ? "0" : "1"} + "01 0100 0" +
                            std::bitset<3>(channels).to_string() + "0000" +
                            std::bitset<13>(kAdtsHeaderBytes + body.size()).to_string() + "11111111111" +
                            std::bitset<2>(blocks.size() - 1).to_string()),
                   body});
}

TEST(Aac, RareToolsEqualFfmpeg)
{
    const string common = kPair + "1 " + kOneLongBand;
    const string body = kGain + kQuadSection + kNoTools + kQuad;
    const string kaiserChannel = kGain + "0 00 1 000001 0 " + kQuadSection + kNoTools + kQuad;
    const struct {
        const char* name;
        int channels;
        std::vector<string> blocks;
    } kCases[] = {
        {"pulses",
         1,
         {kSingle + kGain + kOneLongBand + kQuadSection + "1 01 000000 00001 0111 00010 1111 0 0" + kQuad}},
        {"the largest escape",
         1,
         {kSingle + "01111000" + kEscapeChannel.substr(kGain.size()) + kSixteenAndZero +
          "11111111 0 111111111111 0000"}},
        {"data and fill elements",
         1,
         {"100 0000 1 00000001 11111111 110 1111 00000000" + string(14 * 8, '0') + kSingle + kChannel}},
        {"mid/side in all bands", 2, {common + "10" + body + "10110000" + body.substr(kGain.size())}},
        {"intensity, louder and inverted by the mask",
         2,
         {common + "01 1" + body + kGain + "1111 00001 111000" + kNoTools}},
        {"a shape per channel around a common window",
         2,
         {kPair + "0" + kChannel + kaiserChannel, common + "00" + body + body, kPair + "0" + kaiserChannel + kChannel}},
    };
    for (const auto& c : kCases) {
        std::vector<Bytes> frames;
        // Six frames run through a list of three blocks twice, so the change from the last block
        // back to the first is covered too.
        for (size_t i = 0; i < 6; ++i)
            frames.push_back(AdtsFrame(c.channels, {FromBits(c.blocks[i % c.blocks.size()] + kEnd)}));
        WriteBytes("hand.aac", Joined(frames));
        const Pcm ours = DecodeEach(AudioFormat::Aac, frames);
        // Two silent outputs would also be equal, so the sound must be there first.
        EXPECT_GT(Rms(ours), 100) << c.name;
        EXPECT_EQ(Difference(ours, DecodedByFfmpeg("hand.aac"), kLastPlaces), "") << c.name;
    }
}

TEST(Aac, EveryFramingGivesTheSameSamples)
{
    const Bytes block = FromBits(kSingle + kChannel + kEnd);
    const Pcm expected = DecodeEach(AudioFormat::Aac, {block, block, block}, 44100);
    // The fields before the program take 51 bits and the program 39; six zeros bring the 90 to a
    // byte boundary at 96. The last eight bits are an empty comment's length.
    const Bytes adif =
        FromBits("0 00 0" + string(23, '0') + "0000" + string(20, '0') + kMonoProgram + "000000 00000000");
    // Here 3 + 39 bits need the same six zeros to reach 48.
    const Bytes program = FromBits("101" + kMonoProgram + "000000 00000000" + kSingle + kChannel + kEnd);
    Bytes otherRate = AdtsFrame(2, {block});
    // Flips the four bits of the sampling index, 4 to 11, which stands for 8000 Hz. With the two
    // channels claimed as well, the frame must still decode as the first one did.
    otherRate[2] ^= 0x3C;
    // Each list holds three copies of the block, to match `expected`.
    const std::pair<const char*, std::vector<Bytes>> kCases[] = {
        {"three blocks in a frame", {AdtsFrame(1, {block, block, block})}},
        {"checksums", {AdtsFrame(1, {block, block}, true), AdtsFrame(1, {block}, true)}},
        {"a stray byte, a changed header", {AdtsFrame(1, {block}), {0x12}, AdtsFrame(1, {block}), otherRate}},
        {"ADIF", {{'A', 'D', 'I', 'F'}, adif, block, block, block}},
        {"a program configuration in the stream", {program, block, program}},
    };
    for (const auto& [name, parts] : kCases)
        EXPECT_EQ(Difference(DecodeAll(AudioFormat::Aac, Joined(parts)), expected), "") << name;
}

TEST(Aac, RefusedBlocksLeaveNoTrace)
{
    const string start = kSingle + kGain;
    const std::pair<const char*, string> kCases[] = {
        {"coupling", "010 0000"},
        {"the same element twice", kSingle + kChannel + kSingle + kChannel},
        {"a third channel", kSingle + kChannel + kPair + "0" + kChannel + kChannel},
        {"prediction", start + "0 00 0 000001 1" + kQuadSection + kNoTools + kQuad},
        {"too many bands", start + "0 00 0 110010 0 0000 11111 10011" + kNoTools},
        {"a section too long", start + kOneLongBand + "0000 11111 11111 00011" + kNoTools},
        {"empty sections to the end", start + kOneLongBand + string(90, '0')},
        {"the reserved codebook", start + kOneLongBand + "1100 00001 0" + kNoTools},
        {"a negative scale factor", kSingle + "00000000" + kOneLongBand + "0001 00001 100" + kNoTools + kQuad},
        {"a pulse past the bands", start + kOneLongBand + kQuadSection + "1 00 110001 00000 0001 0 0" + kQuad},
        {"a pulse past the lines",
         start + kOneLongBand + kQuadSection + "1 11 110000 111110001 111110001 111110001 111110001 0 0" + kQuad},
        {"a pulse in short windows", start + "0 10 0 0000 1111111 1 00 000000 00000 0001 0 0"},
        {"gain control", start + kOneLongBand + kQuadSection + "0 0 1" + kQuad},
        {"an escape too large", kSingle + kEscapeChannel + kSixteenAndZero + "111111111 0 0000000000000 0000"},
        {"sampling index 12", "101 0000 01 1100" + kMonoProgram.substr(13) + "000000 00000000"},
        {"a fill element past the end", "110 1110"},
    };
    const Bytes good = FromBits(kSingle + kChannel + kEnd);
    const Pcm expected = DecodeEach(AudioFormat::Aac, {good, good}, 44100);
    for (const auto& [name, bits] : kCases) {
        const auto decoder = AudioDecoder::Open(AudioFormat::Aac, 44100);
        ASSERT_EQ(decoder->Decode(good), kOk);
        EXPECT_EQ(decoder->Decode(FromBits(bits + kEnd)), kFailed) << name;
        ASSERT_EQ(decoder->Decode(good), kOk) << name;
        // The second good block overlaps the first, so this fails if the refused block in between
        // touched the saved half or counted as a frame.
        EXPECT_EQ(Difference(decoder->Samples(), Frames(expected, kFrame, 1)), "") << name;
    }
}

// A short block normally follows a start window. Here it comes straight after a long one and is
// itself silent, so the tone must fade exactly as it does into a silent long block.
TEST(Aac, ShortWindowsAfterALostStartWindowLeaveNoEcho)
{
    const Bytes empty = FromBits(kSingle + kGain + "0 00 0 000000 0" + kNoTools + kEnd);
    const Bytes emptyShort = FromBits(kSingle + kGain + "0 10 0 0000 1111111" + kNoTools + kEnd);
    const Bytes tone = FromBits(kSingle + kChannel + kEnd);
    EXPECT_EQ(DecodeEach(AudioFormat::Aac, {tone, emptyShort, empty}, 44100),
              DecodeEach(AudioFormat::Aac, {tone, empty, empty}, 44100));
}

TEST(Aac, ADamagedAdtsFrameBecomesOneSilentFrame)
{
    constexpr size_t kDamaged = 9;
    const std::vector<Bytes> frames = SplitAdts(ReadBytes(AacFile(16000, 2, "-aac_pns 0 -b:a 24k")));
    const Pcm intact = DecodeEach(AudioFormat::Aac, frames);
    const Bytes& victim = frames[kDamaged];
    Bytes garbled = victim;
    garbled[kAdtsHeaderBytes] = 0x40; // a coupling element
    // A bad element behind a good header, two cut frames, and bytes with no header at all; each
    // must cost exactly one frame of time.
    for (const Bytes& damaged : {garbled, Bytes(victim.begin(), victim.begin() + 40),
                                 Bytes(victim.begin(), victim.begin() + 41), Bytes{1, 2, 3}}) {
        SCOPED_TRACE(damaged.size());
        std::vector<Bytes> stream = frames;
        stream[kDamaged] = damaged;
        const Pcm heard = DecodeAll(AudioFormat::Aac, Joined(stream));
        ASSERT_EQ(heard.size(), intact.size());
        EXPECT_EQ(Rms(Frames(heard, 2 * kFrame, kDamaged)), 0);
        // Frame 10 is skipped because it overlaps the lost frame 9; from frame 11 on the sound
        // must be whole again.
        EXPECT_EQ(Difference(Frames(heard, 2 * kFrame, kDamaged + 2, 9), Frames(intact, 2 * kFrame, kDamaged + 2, 9)),
                  "");
    }

    const auto decoder = AudioDecoder::Open(AudioFormat::Aac);
    // Covers each shorter length, including none. The same decoder then takes the whole frame, so
    // the failures did not spoil it.
    for (size_t length = 0; length < victim.size(); ++length)
        EXPECT_EQ(decoder->Decode(Bytes(victim.begin(), victim.begin() + length)), kFailed) << length;
    EXPECT_EQ(decoder->Decode(victim), kOk);
}

TEST(Aac, ARingFedInCrumbsGivesPlanarFrames)
{
    const Bytes stream = ReadBytes(AacFile(16000, 2, "-aac_pns 0 -b:a 24k"));
    const Pcm interleaved = DecodeAll(AudioFormat::Aac, stream);
    Pcm output(2 * kFrame);
    const TAACDecInitOptions creation = {.flags = kAacFlagRing, .ringSize = 1024, .output = output.data()};
    HAACDec decoder = nullptr;
    ASSERT_EQ(AACDec_Initial(&decoder, &creation), kOk);

    TAACDecFrameInfo info;
    // A frame averages 192 bytes at this rate, roughly four crumbs. Draining after each crumb
    // keeps room in the ring of 1024 bytes.
    for (const Bytes& crumb : SplitEvery(stream, 50)) {
        ASSERT_EQ(BitReaderOf(*decoder).WriteRing(crumb.data(), static_cast<uint32_t>(crumb.size())), kOk);
        while (AACDec_OneFrame(decoder, &info) == kOk) {
            // frameCounter is already 1 after the first frame.
            const SampleView expected = Frames(interleaved, 2 * kFrame, info.frameCounter - 1);
            // The output holds one channel after the other: with 1024 samples a frame,
            // output[1025] is the second channel's sample 1 and is compared with expected[3].
            for (size_t i = 0; i < output.size(); ++i)
                ASSERT_EQ(output[i], expected[i % kFrame * 2 + i / kFrame]);
        }
    }
    // The loop ends on a failed call, so this also relies on info keeping the last good frame's
    // values.
    EXPECT_EQ(info.frameCounter * 2 * kFrame, interleaved.size());
    EXPECT_EQ(info.sampleRate, 16000u);
    EXPECT_EQ(info.channels, 2u);

    // After a reset the next frame decides afresh what the stream is.
    const Bytes mono = AdtsFrame(1, {FromBits(kSingle + kChannel + kEnd)});
    ASSERT_EQ(AACDec_Reset(decoder, &creation), kOk);
    IgnoreResult(BitReaderOf(*decoder).WriteRing(mono.data(), static_cast<uint32_t>(mono.size())));
    ASSERT_EQ(AACDec_OneFrame(decoder, &info), kOk);
    // The counter starts again, and 1024 mono samples of two bytes make 2048.
    EXPECT_EQ(std::tuple(info.frameCounter, info.sampleRate, info.channels, info.outputBytes),
              std::tuple(1u, 44100u, 1u, 2048u));
    IgnoreResult(AACDec_Release(&decoder));
}

} // namespace
} // namespace korvane::test
