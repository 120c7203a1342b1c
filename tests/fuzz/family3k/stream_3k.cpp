// 3K video over HTTP. The pictures and texts must be the same however the bytes are split.
#include "frames.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    test::Frames whole{ParserType::Video3KStream}, split{ParserType::Video3KStream};
    whole.Feed({data, size});
    for (ByteReader in{{data, size}}; !in.AtEnd();)
        split.Feed(in.Bytes(std::min(in.Remaining(), 1 + size % 7)));
    if (whole.seen != split.seen)
        std::abort();
    return 0;
}
