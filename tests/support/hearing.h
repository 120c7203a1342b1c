// Finding a known sound in what was played or recorded. Samples are mono at 8 kHz.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::test {

inline constexpr size_t kHearingRate = 8000;

// What the sandbox's sound server plays from now on.
std::vector<int16_t> Listen(std::chrono::milliseconds time);
// The sound of any file that ffmpeg reads.
std::vector<int16_t> Resampled(const std::string& path);

// The loudest 50 ms between 0.4 and 0.8 s.
std::vector<int16_t> Snippet(const std::vector<int16_t>& sound);
// By its shape, which survives the resampling on the way, and by its level.
bool Contains(const std::vector<int16_t>& recording, const std::vector<int16_t>& snippet);

} // namespace korvane::test
