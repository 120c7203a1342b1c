// What holds for all the audio codecs alike.
#include <gtest/gtest.h>

#include <thread>

#include "codecs/audio/aac/aac_decoder.h"
#include "codecs/audio/amr/amr_decoder.h"
#include "codecs/audio/g7221/g7221_decoder.h"
#include "codecs/audio/g729/g729_decoder.h"
#include "codecs/audio/g729/g729_encoder.h"
#include "signals.h"
#include "support/process.h"

namespace korvane::test {
namespace {

// Decoders may share no state that changes. Two of the same format run at once on different
// streams, so anything shared would mix them, and each result is then compared with a run on its
// own.
TEST(AudioCodecs, TwoDecodersOnTwoThreadsEqualTheirSoloRuns)
{
    const struct {
        AudioFormat format;
        // The streams of a pair differ in content, and for AMR and AAC in mode or rate too. The
        // made-up ones are valid by length: filled with the speech type, 4400 bytes are 400 typed
        // frames of 11, and 12000 bytes are 200 frames of 60.
        Bytes streams[2];
    } kCases[] = {
        {AudioFormat::Aac, {ReadBytes(AacFile(16000, 2, "-b:a 16k")), ReadBytes(AacFile(8000, 1, "-b:a 8k"))}},
        {AudioFormat::AmrStorage,
         {Joined(SplitAmrFile(ReadBytes(AmrFile(0)))), Joined(SplitAmrFile(ReadBytes(AmrFile(7))))}},
        {AudioFormat::G729Typed, {Joined(G729DtxFrames()), Bytes(11 * 400, eG729Speech)}},
        {AudioFormat::G7221At24k, {Vector("g7221-24k.bit"), Bytes(60 * 200, 0x5A)}},
    };
    for (const auto& c : kCases) {
        Pcm second;
        std::thread other([&] { second = DecodeAll(c.format, c.streams[1]); });
        const Pcm first = DecodeAll(c.format, c.streams[0]);
        // `second` belongs to the other thread until this returns, and the solo runs below need
        // that thread finished.
        other.join();
        EXPECT_EQ(Difference(first, DecodeAll(c.format, c.streams[0])), "");
        EXPECT_EQ(Difference(second, DecodeAll(c.format, c.streams[1])), "");
    }
}

// Creates an instance on the heap and in a caller's block of just the published size. The sanitizers see any leak.
template <class Handle, class Options>
struct Factory {
    Result (*initial)(Handle*, const Options*);
    Result (*release)(Handle*);

    // Takes the options by value, since the second half sets `memory` in them. Both halves must
    // end in the same result, so a refused record is refused wherever the instance would live.
    Result operator()(Options options) const
    {
        Handle handle = nullptr;
        EXPECT_EQ(initial(&handle, nullptr), kFailed);
        EXPECT_EQ(initial(nullptr, &options), kFailed);
        const Result result = initial(&handle, &options);
        // A failed creation must leave nothing to release, so the release has to fail as well.
        EXPECT_EQ(release(&handle), result == kOk ? kOk : kFailed);

        // The instance starts one byte into the block, unaligned, and ends exactly where the block
        // does, so a write beyond the published size leaves the allocation.
        Bytes block(1 + CallerMemorySize(options));
        options.memory = &block[1];
        EXPECT_EQ(initial(&handle, &options), result);
        EXPECT_EQ(release(&handle), result == kOk ? kOk : kFailed);
        EXPECT_EQ(handle, nullptr);
        return result;
    }
};

TEST(AudioCodecs, CreationChecksItsRecord)
{
    // The extra sample leaves room for a whole frame at samples + 1, so that address can be
    // refused for its alignment alone.
    alignas(4) int16_t samples[kG7221FrameSamples + 1];
    const Factory<HAACDec, TAACDecInitOptions> aac{AACDec_Initial, AACDec_Release};
    EXPECT_EQ(aac({.version = 4}), kOk);
    EXPECT_EQ(aac({.version = 0x104}), kAacErrBadVersion);
    EXPECT_EQ(aac({.flags = kAacFlagRing, .ringSize = 1000}), kAacErrBitReader);

    const Factory<HAMRDec, TAMRDecInitOptions> amr{AMRDec_Initial, AMRDec_Release};
    EXPECT_EQ(amr({.version = 0x01000104, .ring = 1, .ringSize = 64}), kOk);
    EXPECT_EQ(amr({.version = 0x00010004}), kFailed);
    EXPECT_EQ(amr({.ring = 1, .ringSize = 32}), kFailed);
    // A frame is 160 samples or 320 bytes, so 319 is one byte short.
    EXPECT_EQ(amr({.flags = kAmrFlagOutput, .output = samples, .outputSize = 319}), kFailed);
    EXPECT_EQ(amr({.flags = kAmrFlagInputFormat, .inputFormat = AmrInputFormat{3}}), kFailed);

    const Factory<HG729Dec, TG729DecInitOptions> g729{G729Dec_Initial, G729Dec_Release};
    EXPECT_EQ(g729({.version = 0x01000103}), kOk);
    EXPECT_EQ(g729({.version = 2}), kFailed);
    EXPECT_EQ(g729({.ring = 1, .ringSize = 96}), kFailed);
    // The flag announces an input that the record does not give.
    EXPECT_EQ(g729({.flags = kG729DecFlagInput}), kFailed);
    EXPECT_EQ(g729({.flags = kG729DecFlagOutput, .output = samples + 1}), kFailed);

    const Factory<HG729Enc, TG729EncInitOptions> encoder{G729Enc_Initial, G729Enc_Release};
    EXPECT_EQ(encoder({}), kOk);
    EXPECT_EQ(encoder({.version = 0x00010003}), kFailed);
    EXPECT_EQ(encoder({.flags = kG729EncFlagOutput}), kFailed);

    const Factory<HG7221Dec, TG7221DecInitOptions> g7221{G7221Dec_Initial, G7221Dec_Release};
    EXPECT_EQ(g7221({}), kOk);
    EXPECT_EQ(g7221({.noSwap = 2}), kFailed);
    EXPECT_EQ(g7221({.output = samples + 1}), kFailed);
    EXPECT_EQ(g7221({.bitRate = 48000}), kFailed);
}

TEST(AudioCodecs, NothingIsDecodedWithoutRoomForIt)
{
    const uint8_t noData[6] = {0x30};
    alignas(4) int16_t samples[kAmrFrameSamples];
    const TAMRDecInitOptions creation;
    HAMRDec decoder = nullptr;
    ASSERT_EQ(AMRDec_Initial(&decoder, &creation), kOk);
    // `output` is filled in but its flag is not set, so the decoder must not take it, and the
    // first OneFrame fails.
    TAMRDecOptions options = {.flags = kAmrFlagInput, .input = noData, .inputLength = sizeof noData, .output = samples};
    ASSERT_EQ(AMRDec_SetOptions(decoder, &options), kOk);
    EXPECT_EQ(AMRDec_OneFrame(decoder, nullptr), kFailed);
    options.flags = kAmrFlagOutput;
    // One byte too few is refused by both calls, then the exact size is accepted. Input is not set
    // again, so the data given at first must outlast the refusals.
    for (const Result expected : {kAmrOutputTooSmall, kOk}) {
        options.outputSize = expected == kOk ? sizeof samples : sizeof samples - 1;
        EXPECT_EQ(AMRDec_SetOptions(decoder, &options), expected);
        EXPECT_EQ(AMRDec_OneFrame(decoder, nullptr), expected);
    }
    IgnoreResult(AMRDec_Release(&decoder));
}

#ifndef _WIN32
TEST(AudioCodecs, TheToolGoesFromFileToFile)
{
    const std::string tool = Quoted(BinPath("korvane-codec"));
    // Each command starts from a stored vector and not from the output before it, so one failure
    // does not spread to the next.
    const std::array<const char*, 3> kCases[] = {{"encode g729", "speech-8k.pcm", "g729a.bit"},
                                                 {"decode g729", "g729a.bit", "g729a.pcm"},
                                                 {"decode g7221-32k", "g7221-32k.bit", "g7221-32k.pcm"}};
    for (const auto& [command, input, expected] : kCases) {
        Output(tool + " " + command + " " + Quoted(VectorPath(input)) + " out");
        EXPECT_TRUE(ReadBytes("out") == Vector(expected)) << command;
    }
    Output(tool + " decode amr " + Quoted(AmrFile(0)));
    // A file that is not AMR must end the tool with status 1, which is why the status itself is
    // looked at here.
    EXPECT_EQ(RunCommand(tool + " decode amr " + Quoted(VectorPath("g729a.bit"))).status, 1);
}
#endif

} // namespace
} // namespace korvane::test
