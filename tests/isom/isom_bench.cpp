// The MP4 writer against ffmpeg -c copy, each reading the same media from a file and writing an MP4.
#include "isom/test_writer.h"

#include "control/mp4_recording/mp4_recorder.h"
#include "support/bench.h"
#include "support/process.h"

#include <cstdio>
#include <sstream>

using namespace korvane;
using namespace korvane::test;

namespace {

// 25 pictures a second, the rate at which testsrc2 generates them.
constexpr uint32_t kFrameMs = 40;

// Calls `take` with each picture of the file, its time and whether it is a key frame. Answers the CPU time.
template <typename Take>
double Replay(const std::string& source, Take take)
{
    // The index has a line for each packet, such as "5120,48,K__", and tr turns the commas into
    // blanks so that >> can take the three fields apart.
    std::istringstream index{
        Output("ffprobe -v error -show_entries packet=size,pos,flags -of csv=p=0 " + source + " | tr , ' '")};
    // The index is complete by now, so ffprobe's work is not in the figure, while reading the
    // media is, as it is for ffmpeg.
    const double start = CpuSeconds();
    std::FILE* file = std::fopen(source.c_str(), "rb");
    Bytes frame;
    size_t size = 0;
    long position = 0;
    std::string flags;
    for (uint32_t ms = 0; index >> size >> position >> flags; ms += kFrameMs) {
        // One buffer serves all pictures, so `take` must be done with the bytes, or have copied
        // them, when it returns.
        frame.resize(size);
        if (std::fseek(file, position, SEEK_SET) != 0 || std::fread(frame.data(), 1, size, file) != size)
            throw std::runtime_error{"cannot read " + source};
        take(frame, ms, flags[0] == 'K');
    }
    std::fclose(file);
    return CpuSeconds() - start;
}

// For the closing step, which Replay does not cover and which has to be added to its figure.
template <typename Finish>
double CpuOf(Finish finish)
{
    const double start = CpuSeconds();
    finish();
    return CpuSeconds() - start;
}

void CompareWithFfmpeg(const std::string& name, const std::string& encoder, uint32_t codec, CodecId frameCodec)
{
    const std::string second =
        Generated(name + ".mov",
                  "ffmpeg -v error -f lavfi -i testsrc2=s=640x480:d=2 -q:v 4 -g 25 -c:v " + encoder + " -f mov $OUT");
    // The two generated seconds are played once and repeated 149 times: 150 * 2 s make the 5
    // minutes in the report.
    Output("ffmpeg -v error -y -stream_loop 149 -i " + second + " -c copy source.mov");
    const double theirs = TimeCommand("ffmpeg -v error -y -i source.mov -c copy theirs.mp4").cpuSeconds;

    TestWriter writer{name + ".mp4"};
    IgnoreResult(writer.Add(codec, {640, 480, 0, 1, 1, 3}));
    double ours = Replay("source.mov", [&](ByteView frame, uint32_t ms, bool key) {
        IgnoreResult(writer.Write(codec, ms, frame, key));
    });
    ours += CpuOf([&] { IgnoreResult(writer.Finish()); });
    ReportFigure("MP4 writer, 5 min of " + name, "CPU s", ours, "ffmpeg -c copy", theirs);

    Mp4Recorder recorder{[] { return Mp4Settings{L"files", L"bench", true, false, UINT32_MAX, 1800}; }};
    recorder.Start();
    ours = Replay("source.mov", [&](Bytes& frame, uint32_t ms, bool key) {
        TDataPacketInfoEx info;
        info.packet = frame.data();
        info.payloadLength = static_cast<uint32_t>(frame.size());
        info.codec = frameCodec;
        info.frameType = key ? kKeyFrame : 1;
        // The time is split into whole seconds and a rest: 61040 ms become 61 s and 40 ms.
        info.seconds = kStreamSeconds + ms / 1000;
        info.milliseconds = ms % 1000;
        info.width = 640;
        info.height = 480;
        recorder.Write(MediaFrameOf(info), true);
    });
    ours += CpuOf([&] { recorder.Stop(); });
    ReportFigure("MP4 recorder, 5 min of " + name, "CPU s", ours, "ffmpeg -c copy", theirs);
    // Clears the folder, so that the next comparison does not meet the files of this one.
    Output("rm -r source.mov *.mp4 files");
}

// JPEG is the worst case: each sample is a chunk.
void MeasureMemory()
{
    // At 40 ms each these last 12000 s, or 3 hours and 20 minutes.
    constexpr uint32_t kSamples = 300000;
    TestWriter writer{"memory.mp4"};
    IgnoreResult(writer.Add(kIsomJpeg, {640, 480, 0, 1, 1, 3}));
    const Bytes frame(16);
    // Taken once the writer and its track exist, so that only the growth from samples is counted.
    const double before = ResidentMegabytes();
    for (uint32_t sample = 0; sample < kSamples; ++sample)
        IgnoreResult(writer.Write(kIsomJpeg, sample * kFrameMs, frame));
    // Megabytes are turned back into bytes: a growth of 18 MB over 300000 samples is 62.9 bytes
    // each, just within the limit.
    ReportFigure("MP4 writer, memory for a sample", "bytes", (ResidentMegabytes() - before) * (1 << 20) / kSamples,
                 "limit", 64);
}

} // namespace

int main()
{
    // Memory is measured while the process is still small. After the comparisons, freed pages
    // could be used again and hide the growth.
    MeasureMemory();
    CompareWithFfmpeg("MPEG-4", "mpeg4", kIsomMpeg4, CodecId::Mpeg4);
    CompareWithFfmpeg("JPEG", "mjpeg", kIsomJpeg, CodecId::Jpeg);
}
