// Streams made by ffmpeg, and the comparison of our pictures with its own.
#pragma once

#include "codec/video_stream.h"
#include "support/files.h"

namespace korvane::test {

using tool::AnyDecoder;
using Codec = FrameProbeType;

// Two correct decoders differ by their inverse DCTs only, which stays above this through a group of 12 pictures.
inline constexpr double kSamePictureDb = 55;

// ffmpeg's name for the codec's raw stream.
std::string FormatOf(Codec codec);

// A moving, slightly noisy test pattern, in groups of 12 pictures.
Bytes Clip(Codec codec, const std::string& size, int frames, const std::string& arguments = "-q:v 4");

// Every picture, tightly packed. Throws when ffmpeg has anything to say about the stream.
Bytes DecodeWithFfmpeg(Codec codec, ByteView stream, const std::string& arguments = {});
std::vector<Bytes> DecodeAll(Codec codec, ByteView stream);
// The stream's frames, cut where our decoder ends them.
std::vector<Bytes> SplitFrames(Codec codec, ByteView stream);

// The peak signal-to-noise ratio of the worst picture; 0 when the sizes differ.
double WorstPsnr(const std::vector<Bytes>& pictures, ByteView reference);

// Where the bytes that `hex` spells first appear from `from` on. Throws when they do not.
size_t Find(const Bytes& bytes, std::string_view hex, size_t from = 0);
// With `length` bytes from `at` on replaced.
Bytes Spliced(Bytes bytes, size_t at, size_t length, ByteView replacement);

} // namespace korvane::test
