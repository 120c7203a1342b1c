// Pictures and sound of any shape at any time, into one recording.
#include "avirec/recorder.h"
#include "support/memory_files.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korvane;
    // Each input can cost a minute of padding, so a run has few of them, at low rates.
    constexpr int kMostInputs = 12;
    // On a disk, emptying the file again for every input waits for the disk.
    static test::MemoryFiles files;
    ByteReader in{{data, size}};
    test::Recorder recorder;
    IgnoreResult(recorder.Start(test::StartParam("fuzz.avi", in.U8() % 4)));
    uint32_t ms = 0;
    for (int count = 0; count < kMostInputs && !in.AtEnd(); ++count) {
        const auto kind = static_cast<AviRecKind>(in.U8() % 4);
        ms += static_cast<uint32_t>(4 * static_cast<int16_t>(in.U16LE()));
        AviRecMedia media{.seconds = ms / 1000, .milliseconds = ms % 1000, .codec = CodecId::Aac};
        media.width = media.channels = in.U8();
        media.height = in.U8();
        media.sampleRate = 16 * media.height;
        media.data = in.Bytes(in.U8());
        IgnoreResult(AviRec_InputPicture(recorder.session, kind, &media));
    }
    if (Failed(recorder.Stop()))
        std::abort();
    files.Reset({});
    return 0;
}
