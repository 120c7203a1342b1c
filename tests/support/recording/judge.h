// What ffmpeg makes of a recorded file. Link recording_support. Failures throw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::test {

// Every warning and error of probing and of decoding the whole file; empty for a good one.
std::string Complaints(const std::string& path);
// The same for an AVI file without pictures. ffmpeg remarks of every such file, its own too, that it estimates the
// duration; that line is left out.
std::string SoundAviComplaints(const std::string& path);

struct StreamFacts {
    std::string codec; // ffmpeg's name; empty when the file has no such stream
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    int frames = 0;  // as the headers claim
    int packets = 0; // as found by reading
    double seconds = 0;
};

StreamFacts VideoFacts(const std::string& path);
StreamFacts AudioFacts(const std::string& path);

// The decoded sound, mixed to one channel, at the file's own rate.
std::vector<int16_t> SoundOf(const std::string& path);

// When the picture turns bright and when sound follows silence, in seconds on the file's time line.
std::vector<double> FlashTimes(const std::string& path);
std::vector<double> BeepTimes(const std::string& path);

// The files of a folder, sorted, each with the folder in front. A missing folder has none.
std::vector<std::string> FilesIn(const std::string& folder);

} // namespace korvane::test
