/*
 * Holds the G.729 encoder and decoder to stored vectors, and has ffmpeg decode what the encoder
 * makes of clipped speech. Frames come in two forms: bare ones of speech bits alone, and typed
 * ones led by a byte that tells the kind and so the length. Helpers turn one form into the other,
 * so that one vector serves both. Further tests damage frames, starve buffers of room, and finally
 * join encoder and decoder through their rings.
 */
#include <gtest/gtest.h>

#include "codecs/audio/g729/g729_decoder.h"
#include "codecs/audio/g729/g729_encoder.h"
#include "signals.h"
#include "support/process.h"

namespace korvane::test {
namespace {

constexpr size_t kFrame = kG729FrameSamples;

std::vector<Bytes> Encode(ByteView samples, bool dtx)
{
    std::vector<Bytes> frames;
    // The callback gets only a view, so each frame is copied before the encoder goes on.
    tool::EncodeG729(samples, dtx, [&](ByteView frame) { frames.emplace_back(frame.begin(), frame.end()); });
    return frames;
}

std::vector<Bytes> TypedSpeechVector()
{
    std::vector<Bytes> frames = SplitEvery(Vector("g729a.bit"), kG729SpeechBytes);
    for (Bytes& frame : frames)
        frame.insert(frame.begin(), eG729Speech);
    return frames;
}

TEST(G729, DecodesTheVectorsExactly)
{
    EXPECT_EQ(Difference(DecodeAll(AudioFormat::G729, Vector("g729a.bit")), ReadPcm(VectorPath("g729a.pcm"))), "");
    EXPECT_EQ(Difference(DecodeEach(AudioFormat::G729Typed, G729DtxFrames()), ReadPcm(VectorPath("g729ab.pcm"))), "");
}

TEST(G729, EncodesTheVectorsExactly)
{
    EXPECT_TRUE(Encode(Vector("speech-8k.pcm"), false) == TypedSpeechVector());
    EXPECT_TRUE(Encode(Vector("speech-8k.pcm"), true) == G729DtxFrames());
}

// A sum that wraps would show as a crack. The vector's sweep is left out: clipped, it upsets ffmpeg's own decoder.
TEST(G729, FfmpegDecodesOurFramesOfClippedSpeech)
{
    // A gain of 6 clips every sample beyond about 5461, as 32767 / 6 is 5461. The 3.2 seconds are
    // 25600 samples, or 320 whole frames.
    const Bytes clipped =
        ReadBytes(Generated("clipped.pcm", "sox -V1 -D -t raw -r 8000 -e signed -b 16 -c 1 " +
                                               Quoted(VectorPath("speech-8k.pcm")) + " -t raw $OUT trim 0 3.2 vol 6"));
    Bytes bare;
    // Without DTX every frame is speech, so dropping the type byte leaves the bare frames that
    // ffmpeg expects.
    for (const Bytes& frame : Encode(clipped, false))
        bare.insert(bare.end(), frame.begin() + 1, frame.end());
    WriteBytes("ours.g729", bare);
    Output("ffmpeg -v error -y -f g729 -i ours.g729 -f s16le theirs.pcm");
    EXPECT_GT(SnrDecibels(DecodeAll(AudioFormat::G729, bare), ReadPcm("theirs.pcm")), 18);
}

TEST(G729, LostFramesFadeAndSpeechRecovers)
{
    constexpr size_t kLoss = 40, kLength = 40;
    const Pcm intact = ReadPcm(VectorPath("g729a.pcm"));
    std::vector<Bytes> frames = TypedSpeechVector();
    for (size_t i = kLoss; i < kLoss + kLength; ++i) {
        frames[i][0] = i % 2 ? eG729Erased : eG729ErasedSpeech;
        // The length has to suit the type just written, because DecodeEach throws if a frame is
        // not used up.
        frames[i].resize(i % 2 ? 1 : 11);
    }
    const Pcm concealed = DecodeEach(AudioFormat::G729Typed, frames);
    const double before = Rms(Frames(intact, kFrame, kLoss - 1));
    EXPECT_GT(Rms(Frames(concealed, kFrame, kLoss)), before / 3);
    // Frames 78 and 79, the last two of the loss, must have faded. The first lost one, checked
    // above, must still be loud.
    EXPECT_LT(Rms(Frames(concealed, kFrame, kLoss + kLength - 2, 2)), before / 4);
    // Frames 200 to 399 begin 120 frames after the loss, time enough for the filters and gains to
    // come back into step.
    EXPECT_GT(SnrDecibels(Frames(concealed, kFrame, 200, 200), Frames(intact, kFrame, 200, 200)), 30);
}

TEST(G729, ALagWithBadParityIsNotUsed)
{
    const auto withFirstLag = [](uint8_t lag) {
        std::vector<Bytes> frames = SplitEvery(Vector("g729a.bit"), kG729SpeechBytes);
        // Four frames follow the altered one, so that a difference in the lag can also show in
        // what is predicted from it.
        frames.resize(45);
        // The lag is bits 18 to 25, and its parity, here always 0, the next.
        frames[40][2] = static_cast<uint8_t>((frames[40][2] & 0xC0) | lag >> 2);
        // Clears the lag's two low bits as well as the parity. Parity covers the lag's upper six
        // bits and is odd: 001100 and 110000 each have two ones, so a parity of 0 is wrong, both
        // lags are dropped and the outputs agree. 001000 and 100000 have a single one, so 0 is
        // right, the lags are used and the outputs differ.
        frames[40][3] &= 0x1F;
        return DecodeEach(AudioFormat::G729, frames);
    };
    EXPECT_EQ(withFirstLag(0b0011'0000), withFirstLag(0b1100'0000));
    EXPECT_NE(withFirstLag(0b0010'0000), withFirstLag(0b1000'0000));
}

TEST(G729, EachTypeTakesItsBytesAndACutFrameIsRefused)
{
    alignas(4) int16_t output[kFrame];
    const TG729DecInitOptions creation = {
        .flags = kG729DecFlagOutput | kG729DecFlagTypedFrames, .output = output, .typedFrames = 1};
    HG729Dec decoder = nullptr;
    ASSERT_EQ(G729Dec_Initial(&decoder, &creation), kOk);
    const auto decode = [&](uint8_t type, uint32_t length, TG729DecFrameInfo* info) {
        // Every byte holds the type, though only the first is read as such. The frame has to live
        // until OneFrame returns, as the options hold just a pointer to it.
        const Bytes frame(length, type);
        const TG729DecOptions options = {.flags = kG729DecFlagInput, .input = frame.data(), .inputLength = length};
        EXPECT_EQ(G729Dec_SetOptions(decoder, &options), kOk);
        return G729Dec_OneFrame(decoder, info);
    };
    // Sizes count the type byte. An unknown type such as 200 takes that byte alone.
    const std::pair<uint8_t, uint32_t> kSizes[] = {{0, 1}, {1, 11}, {2, 3}, {3, 1}, {4, 11}, {5, 3}, {200, 1}};
    for (const auto& [type, size] : kSizes) {
        SCOPED_TRACE(+type);
        TG729DecFrameInfo info;
        // A type of one byte has no shorter frame to try. For the others the marker in output[0]
        // shows that a refused frame leaves the first sample as it was.
        if (size > 1) {
            output[0] = 12345;
            EXPECT_EQ(decode(type, size - 1, &info), kFailed);
            EXPECT_EQ(output[0], 12345);
        }
        // 16 bytes are more than any type needs, so bytesTaken must come from the type and not
        // from the length given.
        EXPECT_EQ(decode(type, 16, &info), kOk);
        EXPECT_EQ(info.bytesTaken, size);
        EXPECT_EQ(decode(type, size, nullptr), kOk);
    }
    IgnoreResult(G729Dec_Release(&decoder));
}

TEST(G729, TheEncoderReportsAFrameThatDoesNotFit)
{
    const int16_t silence[kFrame] = {};
    // Two typed speech frames take 22 of the 32 bytes and leave 10, one too few for a third. The
    // count must then still stand at 22.
    Bytes output(2 * 11 + 10);
    const TG729EncInitOptions creation = {.version = 0x01000003,
                                          .flags = kG729EncFlagInput | kG729EncFlagOutput,
                                          .input = silence,
                                          .output = output.data(),
                                          .outputSize = static_cast<uint32_t>(output.size())};
    HG729Enc encoder = nullptr;
    ASSERT_EQ(G729Enc_Initial(&encoder, &creation), kOk);
    TG729EncFrameInfo info;
    for (const Result expected : {kOk, kOk, kFailed})
        EXPECT_EQ(G729Enc_OneFrame(encoder, &info), expected);
    EXPECT_EQ(info.byteCount, 22u);
    EXPECT_EQ(G729Enc_Release(&encoder), kOk);
    EXPECT_EQ(G729Enc_Release(&encoder), kFailed);
}

// Each time the decoder runs dry it gets one more byte, and the encoder makes a frame when it has none to give.
TEST(G729, EncoderAndDecoderMeetThroughTheirRingsInCallerMemory)
{
    struct Link {
        Pcm speech = ReadPcm(VectorPath("speech-8k.pcm"));
        size_t encoded = 0;
        HG729Enc encoder = nullptr;
        HG729Dec decoder = nullptr;
    } link;
    const auto refill = [](void* context) -> int32_t {
        Link& l = *static_cast<Link*>(context);
        // Even a frame without payload brings its type byte, so one call to the encoder is enough
        // to have a byte to take.
        if (PBEngine_GetUsedBytes(&BitWriterOf(*l.encoder)) == 0) {
            const TG729EncOptions next = {.flags = kG729EncFlagInput, .input = &l.speech.at(kFrame * l.encoded++)};
            EXPECT_EQ(kOk, G729Enc_SetOptions(l.encoder, &next));
            IgnoreResult(G729Enc_OneFrame(l.encoder, nullptr));
        }
        uint8_t byte = 0;
        IgnoreResult(BitWriterOf(*l.encoder).TakeBytes(&byte, 1));
        return BitReaderOf(*l.decoder).WriteRing(&byte, 1);
    };

    TG729EncInitOptions encoding = {.flags = kG729EncFlagDtx, .ring = 1, .ringSize = 64, .dtx = 1};
    TG729DecInitOptions decoding = {.flags = kG729DecFlagRefill | kG729DecFlagTypedFrames | kG729DecFlagPostFilter,
                                    .refill = refill,
                                    .refillContext = &link,
                                    .ring = 1,
                                    .ringSize = 64,
                                    .typedFrames = 1,
                                    .postFilter = 1};
    // Starting at the second byte gives both codecs an unaligned block. The sizes depend on the
    // options, so the ring sizes must be set before this, and the blocks must outlive both
    // releases.
    Bytes encoderMemory(1 + CallerMemorySize(encoding)), decoderMemory(1 + CallerMemorySize(decoding));
    encoding.memory = &encoderMemory[1];
    decoding.memory = &decoderMemory[1];
    ASSERT_EQ(G729Enc_Initial(&link.encoder, &encoding), kOk);
    ASSERT_EQ(G729Dec_Initial(&link.decoder, &decoding), kOk);

    // The speech has to be a whole number of frames, as the last call also writes kFrame samples
    // from heard[at].
    Pcm heard(link.speech.size());
    for (size_t at = 0; at < heard.size(); at += kFrame) {
        const TG729DecOptions next = {.flags = kG729DecFlagOutput, .output = &heard[at]};
        ASSERT_EQ(G729Dec_SetOptions(link.decoder, &next), kOk);
        ASSERT_EQ(G729Dec_OneFrame(link.decoder, nullptr), kOk);
    }
    EXPECT_EQ(Difference(heard, ReadPcm(VectorPath("g729ab.pcm"))), "");
    IgnoreResult(G729Dec_Release(&link.decoder));
    IgnoreResult(G729Enc_Release(&link.encoder));
}

} // namespace
} // namespace korvane::test
