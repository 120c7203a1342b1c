// The audio decoders as the engine drives them.
#include <gtest/gtest.h>

#include "avsync/avsync.h"
#include "avsync/codec/audio_decoder.h"
#include "clips.h"

namespace korvane::test {
namespace {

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
        EXPECT_EQ(decoder.Decode(whole, pcm), kOk);
    }
}

TEST(CodecAdapters, AnEmptyG729FrameIsSilenceOutsideComfortNoise)
{
    AvSync_RegisterAll();
    korvane::AudioDecoder decoder;
    ASSERT_EQ(decoder.Open(kCodecG729A, 8000), kOk);
    const auto level = [&](const char* hex) {
        PcmFrame pcm;
        EXPECT_EQ(decoder.Decode(FromHex(hex), pcm), kOk);
        return Rms({pcm.samples.data(), pcm.bytes / sizeof(int16_t)});
    };
    level("02 35 68");
    EXPECT_GT(level("00"), 100);
    level("01 78 52 80 A0 00 FA C2 00 07 D6");
    EXPECT_EQ(level("00"), 0);
}

} // namespace
} // namespace korvane::test
