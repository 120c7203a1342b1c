// What a picture costs the thread that records it.
#include "avirec/recorder.h"
#include "support/bench.h"

#include <cstdio>

int main()
{
    using namespace korvane::test;
    constexpr uint32_t kPictures = 100;
    const Bytes picture(1280 * 720 * 3, 90);
    Recorder recorder;
    const double before = CpuSeconds();
    bool recorded = recorder.Start(StartParam("bench.avi")) == korvane::kOk;
    for (uint32_t index = 0; index < kPictures; ++index)
        recorded = recorded && recorder.Picture(100 * index, 1280, 720, picture) == korvane::kOk;
    if (!recorded || recorder.Stop() != korvane::kOk)
        return 1;
    // Stop has returned by now, so the cost of finishing the file is part of the measured time, as
    // it is for ffmpeg below.
    const double ours = CpuSeconds() - before;
    // Copies the file recorded above, so this has to run before bench.avi is removed.
    const double theirs = TimeCommand("ffmpeg -v error -i bench.avi -c copy copy.avi && rm copy.avi").cpuSeconds;
    std::remove("bench.avi");
    ReportFigure("uncompressed 720p into AVI", "pictures/CPU s", kPictures / ours, "ffmpeg -c copy",
                 kPictures / theirs);
}
