// A byte of creation choices, then packets behind 16-bit lengths. The finished file's boxes must add up.
#include "foundation/file/file.h"
#include "isom/isom.h"
#include "isom/isom_writer.h"
#include "support/memory_files.h"

#include <cstdlib>

using namespace korvane;

namespace {

// A box's size includes its 8 bytes of size and type. A size below 8 wraps to a huge unsigned
// count, so the read fails and aborts just as for a box that runs past its parent.
void CheckBoxes(ByteView bytes)
{
    for (ByteReader in{bytes}; !in.AtEnd();) {
        const uint32_t size = in.U32BE();
        const std::string_view type = in.Text(4);
        const ByteView content = in.Bytes(size - 8);
        if (!in.Ok())
            std::abort();
        // Only these boxes are entered as containers; the content of others is skipped unread.
        if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl")
            CheckBoxes(content);
        if (type == "stbl" && AsText(content).find("stco") == std::string_view::npos)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr char kName[] = "fuzz.mp4";
    // A disk would cost every input its system calls.
    static test::MemoryFiles files;
    // The files outlive one input, so what the previous one wrote is cleared first.
    files.Reset({});
    if (files.MakeFolder(".") != FileStatus::Ok)
        std::abort();
    ByteReader in{{data, size}};
    const uint32_t choices = in.U8();
    // The low two bits 0, 1, 2 and 3 give kinds 1, 2, 3 and 1. A choices byte of 0xB4 means kind
    // 1, a size limit of 100, no joining, and clip values 3 and 2.
    TIsomCreateParam param{.kind = static_cast<EIsomFileKind>(1 + (choices & 3) % 3),
                           .directory = ".",
                           .prefix = "fuzz",
                           .sizeLimit = choices & 4 ? 100 : kIsomNoLimit,
                           .timeLimit = 3,
                           .joinPieces = choices & 8};
    const IsomClip clip{choices >> 4 & 3, choices >> 6};
    HIsom writer = nullptr;
    if (Isom_Create(&writer, &param) != kOk)
        std::abort();
    IgnoreResult(writer->SetFileName(kName));
    IgnoreResult(writer->SetClip(clip));
    while (!in.AtEnd()) {
        const ByteView bytes = in.Bytes(in.U16BE());
        std::vector<uint8_t> packet{bytes.begin(), bytes.end()};
        // Every packet is offered as a new track first and is written as a sample only when that
        // is refused.
        if (Isom_AddTrack(writer, packet) != kOk)
            IgnoreResult(Isom_WriteSample(writer, packet));
    }
    IgnoreResult(writer->Finish(nullptr));
    IgnoreResult(Isom_Release(&writer));

    if (std::vector<uint8_t> file; ReadWholeFile(kName, file, SIZE_MAX) == FileStatus::Ok)
        CheckBoxes(file);
    return 0;
}
