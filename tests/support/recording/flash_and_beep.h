// A stream that shows whether a recording keeps picture and sound in step. Link recording_support.
//
// It lasts 11 s: 160 x 120 pictures, ten a second, and AAC at 16000 Hz mono. The picture flashes and the sound beeps
// together at each of kFlashSeconds. The sound starts 0.5 s late and has a gap of 0.4 s after the first beep; there
// are no pictures from 3.5 to 8.5 s.
#pragma once

#include "avsync/support/media.h"

namespace korvane::test {

inline constexpr std::array<double, 5> kFlashSeconds{1, 2, 3, 9, 10};
inline constexpr Size kFlashSize{160, 120};
inline constexpr uint32_t kFlashFrameRate = 10;
inline constexpr uint32_t kBeepSampleRate = 16000;

// Whole packets, fit for packet input, in the order of their times. `video` is CodecId::Jpeg or CodecId::Mpeg4.
std::vector<Packet> FlashAndBeep(CodecId video);

// Milliseconds from kStreamSeconds.
uint32_t TimeOf(const Packet& packet);

// Empty when the file has every flash and every beep within 100 ms of its time and of each other; else what it has.
std::string OutOfStep(const std::string& path);

} // namespace korvane::test
