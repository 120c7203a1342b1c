// A byte that says whether there is video, then media packets behind 16-bit lengths.
#include "control/mp4_recording/mp4_recorder.h"

#include "support/memory_files.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static test::MemoryFiles files; // a disk would cost every input its system calls
    ByteReader in{{data, size}};
    const bool hasVideo = in.U8() & 1;
    Mp4Recorder recorder{[] { return Mp4Settings{L"files", L"fuzz", false, false, 512000, 10}; }};
    recorder.Start();
    while (!in.AtEnd()) {
        const ByteView bytes = in.Bytes(in.U16BE());
        std::vector<uint8_t> packet{bytes.begin(), bytes.end()};
        if (const std::optional<MediaFrame> frame = ParseMediaFrame(ByteView{packet}))
            recorder.Write(*frame, hasVideo);
    }
    recorder.Stop();
    files.Reset({});
    return 0;
}
