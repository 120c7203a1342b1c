/*
 * Makes one plain function per codec from a template, so that each fits the function pointer of a
 * command row, and sends the packed planes of every decoded picture to the output.
 */
#include "command.h"
#include "video_stream.h"

namespace korvane::tool {
namespace {

template <FrameProbeType Codec>
void Decode(ByteView input, const Output& output)
{
    DecodeStream(Codec, input, [&](const AnyDecoder& decoder) {
        // Packed() copies the whole picture, so it is skipped without an OUT file; decoding still
        // runs and reports refused frames.
        if (output.Wanted())
            output.Write(decoder.Packed());
    });
}

constexpr Command kCommands[] = {
    {"decode", "jpeg", "JPEG pictures, one after the other, to planar YUV in their own sampling",
     Decode<FrameProbeType::Jpeg>},
    {"decode", "mpeg4", "a raw MPEG-4 Visual stream to planar YUV 4:2:0", Decode<FrameProbeType::Mpeg4>},
    {"decode", "h263", "a raw H.263 stream to planar YUV 4:2:0", Decode<FrameProbeType::H263>},
};

} // namespace

std::span<const Command> VideoCommands()
{
    return kCommands;
}

} // namespace korvane::tool
