// A run of packets through all that the engine does with their bytes: decoding, deinterlacing, conversion, motion
// windows and the splitting of sound. The first byte chooses the settings.
#include "avsync/avsync.h"
#include "avsync/codec/image_writer.h"
#include "avsync/codec/picture_decoder.h"
#include "avsync/motion.h"
#include "avsync/sound/audio_stream.h"
#include "foundation/probe/frame_probe.h"

#include <algorithm>

using namespace korvane;

namespace {

constexpr uint32_t kMostPixels = 720 * 576;

// Plays both the sound output and its player. CreatePlayer keeps the parameters in the sink it was
// called on and hands out a new Sink, so the refill source is found in the first sink's last, not
// in the player's.
struct Sink final : SoundOutput, SoundPlayer {
    Result CreatePlayer(const TAudioPlayerParam& param, std::unique_ptr<SoundPlayer>& player) override
    {
        last = param;
        player = std::make_unique<Sink>();
        return kOk;
    }
    Result Start() override { return kOk; }
    Result Stop() override { return kOk; }
    Result Hold() override { return kOk; }
    Result Pause(bool) override { return kOk; }
    Result SetVolume(int32_t) override { return kOk; }
    Result SetPan(int32_t) override { return kOk; }
    Result SetFrequency(uint32_t) override { return kOk; }
    bool Broken() const override { return false; }

    TAudioPlayerParam last;
};

// Large pictures only slow the search down.
bool IsLarge(ByteView frame)
{
    using enum FrameProbeType;
    // The payload is probed as all four formats, whatever codec its header names, and one
    // oversized result is enough. A probe that finds no size does not count. Widening to 64 bits
    // keeps the product of two large dimensions from wrapping.
    return std::ranges::any_of(std::array{Jpeg, H263, H263Custom, Mpeg4}, [&](FrameProbeType type) {
        const auto size = ProbePictureSize(type, frame);
        return size && uint64_t{size->width} * size->height > kMostPixels;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    AvSync_RegisterAll();
    // The top three bits are switches and the low five the image format: 0xA3 gives standardH263
    // and anySize without deinterlace, and format 3.
    const DecodeSettings settings{
        .standardH263 = (data[0] & 0x80) != 0, .deinterlace = (data[0] & 0x40) != 0, .anySize = (data[0] & 0x20) != 0};
    const auto format = static_cast<AvSyncImageFormat>(data[0] & 0x1F);

    PictureDecoder decoder;
    ImageWriter writer;
    Sink sink;
    PresentationClock clock;
    AudioStream audio{sink, AudioFocus::Global, clock, [] {}};
    audio.Start();

    std::vector<uint8_t> bytes(data + 1, data + size), out;
    for (ByteSpan rest = bytes; !rest.empty();) {
        const std::optional<MediaFrame> frame = ParseMediaFrame(rest, PacketZone::Any);
        if (!frame)
            break;
        // The next packet starts where this one ends. The first bytes that do not parse end the
        // run, with no search for a later packet.
        rest = rest.subspan(frame->bytes.size());
        const FrameHeader& packet = frame->header;

        if (IsAudioCodec(packet.codec)) {
            IgnoreResult(audio.Input(*frame, AvSyncMediaMode::AudioVideo, {}));
            // No device pulls sound here, so the loop asks for one half buffer itself after each
            // audio packet, if a source has been handed over.
            out.resize(sink.last.halfBytes);
            if (sink.last.source)
                sink.last.source->Refill(out);
        } else if (!IsLarge(frame->Payload()) &&
                   decoder.Decode(packet.codec, packet.IsKey(), frame->Payload(), settings) == kOk) {
            const Size picture{decoder.Picture().width, decoder.Picture().height};
            out.resize(ImageWriter::MostBytes(format, picture));
            size_t written = 0;
            IgnoreResult(writer.Write(decoder.Picture(), format, 30, out, written));
            MotionFramesOf(packet, picture, kAvSyncRed, kAvSyncGreen);
            clock.DueIn({packet.seconds, packet.milliseconds}, AvSyncMediaMode::AudioVideo, 0, 0);
        }
    }
    return 0;
}
