// The audio decoders as the engine drives them.
#include <gtest/gtest.h>

#include "avsync/avsync.h"
#include "avsync/codec/audio_decoder.h"
#include "clips.h"
#include "foundation/base/text.h"
#include "support/process.h"

#include <numeric>

namespace korvane::test {
namespace {

// Feeds encoded frames one at a time to an AudioDecoder and checks the PCM against a reference:
// the clip's samples, ffmpeg's output for G.711, or a loudness level for G.729. AvSync_RegisterAll
// runs before a decoder is opened. One decoder takes a whole run of frames in order, so state left
// by earlier frames counts.
TEST(CodecAdapters, GiveTheDecodersOwnSamplesAndRefuseCutFrames)
{
    AvSync_RegisterAll();
    for (const Clip& clip : EveryCodec()) {
        SCOPED_TRACE(clip.name);
        korvane::AudioDecoder decoder;
        ASSERT_EQ(decoder.Open(clip.codec, clip.sampleRate), kOk);
        PcmFrame pcm;
        Pcm heard;
        for (const Bytes& frame : clip.frames) {
            ASSERT_EQ(decoder.Decode(frame, pcm), kOk);
            heard.insert(heard.end(), pcm.samples.begin(), pcm.samples.begin() + pcm.bytes / sizeof(int16_t));
        }
        EXPECT_EQ(Difference(heard, clip.samples), "");

        const Bytes whole = std::ranges::max(clip.frames, {}, &Bytes::size);
        for (const size_t length : {size_t{0}, size_t{1}, whole.size() / 2})
            EXPECT_EQ(decoder.Decode(Bytes(whole.begin(), whole.begin() + length), pcm), kFailed) << length;
        // The refusals must leave the decoder usable: the same instance still takes the uncut
        // frame.
        EXPECT_EQ(decoder.Decode(whole, pcm), kOk);
    }
}

// Every code of both laws, in one frame and in frames of any length, decodes as ffmpeg decodes it.
TEST(CodecAdapters, G711GivesFfmpegsSamplesForEveryCode)
{
    AvSync_RegisterAll();
    Bytes codes(256);
    std::iota(codes.begin(), codes.end(), uint8_t{0});
    WriteBytes("codes.g711", codes);
    for (const auto& [codec, law] : {std::pair{CodecId::G711U, "mulaw"}, std::pair{CodecId::G711A, "alaw"}}) {
        SCOPED_TRACE(law);
        const std::string expected =
            Output(Format("ffmpeg -v error -f %s -ar 8000 -ac 1 -i codes.g711 -f s16le -", law));
        ASSERT_EQ(expected.size(), 2 * codes.size());
        korvane::AudioDecoder decoder;
        ASSERT_EQ(decoder.Open(codec, 8000), kOk);
        std::string heard;
        // Lengths run 1, 3, 7, 15, 31, 2, 5 and so on; the + 1 keeps them above zero, so the loop
        // advances. The last frame is clipped to 7 codes, since 249 are done by then.
        for (size_t at = 0, length = 1; at < codes.size(); at += length, length = length * 2 % 61 + 1) {
            PcmFrame pcm;
            const size_t taken = std::min(length, codes.size() - at);
            ASSERT_EQ(decoder.Decode(ByteView{codes}.subspan(at, taken), pcm), kOk);
            EXPECT_EQ(std::pair(pcm.bytes, pcm.channels), std::pair(static_cast<uint32_t>(2 * taken), 1u));
            heard += AsText(pcm.View());
        }
        EXPECT_EQ(heard, expected);
        PcmFrame pcm;
        EXPECT_EQ(decoder.Decode({}, pcm), kFailed);
        // One code yields one sample, so this frame needs one sample more than pcm has room for.
        EXPECT_EQ(decoder.Decode(Bytes(pcm.samples.size() + 1), pcm), kFailed);
    }
}

TEST(CodecAdapters, AnEmptyG729FrameIsSilenceOutsideComfortNoise)
{
    AvSync_RegisterAll();
    korvane::AudioDecoder decoder;
    ASSERT_EQ(decoder.Open(CodecId::G729A, 8000), kOk);
    const auto level = [&](const char* hex) {
        PcmFrame pcm;
        EXPECT_EQ(decoder.Decode(FromHex(hex), pcm), kOk);
        return Rms({pcm.samples.data(), pcm.bytes / sizeof(int16_t)});
    };
    level("02 35 68");
    EXPECT_GT(level("00"), 100);
    level("01 78 52 80 A0 00 FA C2 00 07 D6");
    // The byte that gave noise after the 02 frame must give exact silence here, because a speech
    // frame came between.
    EXPECT_EQ(level("00"), 0);
}

} // namespace
} // namespace korvane::test
