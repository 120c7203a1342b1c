/*
 * Has ffmpeg encode test clips, decodes streams both with ffmpeg and through tool::DecodeStream,
 * and scores one result against the other. Our pictures come as a list and ffmpeg's as one run of
 * bytes, which is walked by the sizes of ours. Byte search and replacement let tests damage or
 * rearrange a stream.
 */
#include "codecs/video/clips.h"

#include "support/process.h"

#include <cmath>
#include <stdexcept>

namespace korvane::test {

std::string FormatOf(Codec codec)
{
    return codec == Codec::Jpeg ? "mjpeg" : codec == Codec::Mpeg4 ? "m4v" : "h263";
}

Bytes Clip(Codec codec, const std::string& size, int frames, const std::string& arguments)
{
    return ReadBytes(Generated("clip", "ffmpeg -v error -f lavfi -i testsrc2=s=352x288,scroll=h=0.013:v=-0.007,scale=" +
                                           size + ",noise=alls=4:allf=t -threads 1 -g 12 " + arguments + " -frames:v " +
                                           std::to_string(frames) + " -f " + FormatOf(codec) + " $OUT"));
}

Bytes DecodeWithFfmpeg(Codec codec, ByteView stream, const std::string& arguments)
{
    // Both files have fixed names that the next call overwrites, so two calls must not overlap in
    // one directory.
    WriteBytes("stream", stream);
    const CommandResult result = RunCommand("ffmpeg -v error -y -threads 1 -f " + FormatOf(codec) +
                                            " -i stream -fps_mode passthrough " + arguments + " -f rawvideo pictures");
    // With -v error, any text here is a complaint, even when the exit status is 0.
    if (result.status != 0 || !result.errors.empty())
        throw std::runtime_error("ffmpeg: " + result.errors);
    return ReadBytes("pictures");
}

std::vector<Bytes> DecodeAll(Codec codec, ByteView stream)
{
    std::vector<Bytes> pictures;
    tool::DecodeStream(codec, stream, [&](const AnyDecoder& decoder) { pictures.push_back(decoder.Packed()); });
    return pictures;
}

std::vector<Bytes> SplitFrames(Codec codec, ByteView stream)
{
    std::vector<Bytes> frames;
    ByteReader in{stream};
    tool::DecodeStream(codec, stream, [&](const AnyDecoder& decoder) {
        const ByteView frame = in.Bytes(decoder.BytesConsumed());
        frames.emplace_back(frame.begin(), frame.end());
    });
    return frames;
}

double WorstPsnr(const std::vector<Bytes>& pictures, ByteView reference)
{
    double worst = INFINITY;
    ByteReader in{reference};
    for (const Bytes& picture : pictures) {
        const ByteView expected = in.Bytes(picture.size());
        uint64_t error = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            error += static_cast<uint32_t>((picture[i] - expected[i]) * (picture[i] - expected[i]));
        // Equal pictures are skipped, as their ratio would divide by zero; if all are equal the
        // result stays infinite. An error of 1 in every sample gives 10 * log10(65025), about 48
        // dB.
        if (error != 0)
            worst = std::min(
                worst, 10 * std::log10(255.0 * 255 * static_cast<double>(picture.size()) / static_cast<double>(error)));
    }
    return in.Ok() && in.AtEnd() && !reference.empty() ? worst : 0;
}

size_t Find(const Bytes& bytes, std::string_view hex, size_t from)
{
    const size_t at = AsText(bytes).find(AsText(FromHex(hex)), from);
    if (at == std::string_view::npos)
        throw std::runtime_error("the stream has no " + std::string{hex});
    return at;
}

Bytes Spliced(Bytes bytes, size_t at, size_t length, ByteView replacement)
{
    const auto start = bytes.begin() + static_cast<ptrdiff_t>(at);
    // erase() returns the place where insert() goes on. A length of 0 inserts only, and `bytes`
    // being a copy, `replacement` may view the caller's original.
    bytes.insert(bytes.erase(start, start + static_cast<ptrdiff_t>(length)), replacement.begin(), replacement.end());
    return bytes;
}

} // namespace korvane::test
