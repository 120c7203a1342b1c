// Samples are 16-bit, low byte first, interleaved, without a header.
#include "audio_stream.h"
#include "command.h"

namespace korvane::tool {
namespace {

// The format is a template argument, so each instance is a plain function that fits the command
// table.
template <AudioFormat Format>
void Decode(ByteView input, const Output& output)
{
    // The temporary decoder lives until the full expression ends, which covers the whole DecodeAll
    // call.
    AudioDecoder::Open(Format)->DecodeAll(input, [&](SampleView samples) {
        output.Write({reinterpret_cast<const uint8_t*>(samples.data()), samples.size_bytes()});
    });
}

void DecodeAmrFile(ByteView input, const Output& output)
{
    // The decoder takes frames only, so the file's leading signature is cut off first.
    Decode<AudioFormat::AmrStorage>(AmrFileFrames(input), output);
}

void EncodeBareG729(ByteView input, const Output& output)
{
    // The encoder puts a type byte before the speech, which the bare format does not have. DTX is
    // off, so there are no shorter silence frames, which could not be told apart without that
    // byte.
    EncodeG729(input, false, [&](ByteView typedFrame) { output.Write(typedFrame.subspan(1)); });
}

constexpr Command kCommands[] = {
    {"decode", "aac", "ADTS to 16-bit samples", Decode<AudioFormat::Aac>},
    {"decode", "amr", "an .amr file to 16-bit samples", DecodeAmrFile},
    {"decode", "g729", "bare 10-byte frames to 16-bit samples", Decode<AudioFormat::G729>},
    {"decode", "g7221-24k", "60-byte frames to 16-bit samples", Decode<AudioFormat::G7221At24k>},
    {"decode", "g7221-32k", "80-byte frames to 16-bit samples", Decode<AudioFormat::G7221At32k>},
    {"encode", "g729", "8 kHz 16-bit samples to bare 10-byte frames", EncodeBareG729},
};

} // namespace

std::span<const Command> AudioCommands()
{
    return kCommands;
}

} // namespace korvane::tool
