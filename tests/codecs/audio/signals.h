// Test sounds, the peers' codings of them, and ways to compare samples.
#pragma once

#include "codec/audio_stream.h"
#include "support/files.h"

namespace korvane::test {

using Pcm = std::vector<int16_t>;
using tool::AudioDecoder;
using tool::AudioFormat;
using tool::SampleView;

std::string VectorPath(const std::string& name);
Bytes Vector(const std::string& name);
Pcm ReadPcm(const std::string& path);

// Eleven seconds by sox, in mode 0 to 7: speech with pauses, in silence and in noise, then a loud sweep.
std::string AmrFile(int mode);
// Two seconds of ADTS by ffmpeg: speech, clicks and a tone, the right channel louder than the left.
std::string AacFile(int sampleRate, int channels, const std::string& options);

std::vector<Bytes> SplitEvery(ByteView bytes, size_t frameSize);
std::vector<Bytes> SplitAmrFile(ByteView file);
std::vector<Bytes> SplitAdts(ByteView stream);
// The vector with pauses, as typed frames.
std::vector<Bytes> G729DtxFrames();
Bytes Joined(const std::vector<Bytes>& frames);

// From a new decoder: all at once, and each frame from a buffer of its own size. Both throw at a refused frame.
Pcm DecodeAll(AudioFormat format, ByteView frames);
Pcm DecodeEach(AudioFormat format, const std::vector<Bytes>& frames, uint32_t sampleRate = 0);

SampleView Frames(const Pcm& samples, size_t frameSamples, size_t first, size_t count = 1);
double Rms(SampleView samples);
double SnrDecibels(SampleView actual, SampleView expected);
// Empty when no sample is further off than `tolerance`; otherwise it says where the first one is.
std::string Difference(SampleView actual, SampleView expected, int tolerance = 0);

} // namespace korvane::test
