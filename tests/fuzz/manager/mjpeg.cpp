// A picture stream through the receiver. The frames must be whole, and the same however the bytes are split.
#include "streaming/manager/media_receiver.h"
#include "streaming/parsers/mjpeg_parser.h"

#include <cstdlib>

using namespace korvane;

namespace {

using Pictures = std::vector<std::string>;

// Each picture must run from the JPEG start marker FF D8 to the end marker FF D9. The outer packet
// must lie directly before the payload in memory, and its leading length must count its own
// remaining bytes, not the picture's.
Result Keep(void* context, const TStreamMgrFrame* frame)
{
    const std::string_view picture = AsText(frame->Payload());
    const ByteView outer = frame->outerPacket;
    if (!picture.starts_with("\xFF\xD8") || !picture.ends_with("\xFF\xD9") ||
        ByteReader{outer}.U32BE() != outer.size() - 4 || outer.data() + outer.size() != frame->Payload().data())
        std::abort();
    static_cast<Pictures*>(context)->emplace_back(picture);
    return kOk;
}

Pictures Receive(std::vector<uint8_t> stream, size_t pieceSize)
{
    Pictures pictures;
    MediaReceiver receiver{[] { return false; }};
    IgnoreResult(receiver.Configure({.callbacks = {.frame = Keep, .frameContext = &pictures},
                                     .model = "KV2100-QNMR",
                                     .stream = {.media = kMediaVideo, .videoCodec = CodecId::Jpeg}}));
    // A piece size of zero is harmless only with an empty stream, where the loop body never runs.
    for (size_t at = 0; at < stream.size(); at += pieceSize) {
        receiver.OnPacket(MediaKind::Video, {ByteView{stream}.subspan(at, std::min(pieceSize, stream.size() - at))});
    }
    return pictures;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SC_2K_RegisterParser();
    // The first run gets the input in one piece, the second in pieces of 1 to 7 bytes: 20 bytes
    // arrive as 7, 7 and 6.
    if (Receive({data, data + size}, size) != Receive({data, data + size}, 1 + size % 7))
        std::abort();
    return 0;
}
