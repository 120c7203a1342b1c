// A media connection's bytes through the cutter, the header reader, the depacketizer and the receiver.
#include "streaming/family456k/family456k.h"
#include "streaming/family456k/media_packet.h"
#include "streaming/manager/media_receiver.h"

#include <cstdlib>

using namespace korvane;

namespace {

// The first four bytes, big-endian, must count all bytes after them: a frame of 104 bytes starts
// with 100. The copy has exactly the frame's length, so a sanitizer can notice a frame that claims
// more bytes than it owns.
Result Check(void*, const TStreamMgrFrame* frame)
{
    const std::vector<uint8_t> copy(frame->bytes.begin(), frame->bytes.end());
    if (ByteReader{copy}.U32BE() != copy.size() - 4)
        std::abort();
    return kOk;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SC_5K_RegisterParser();
    MediaReceiver receiver{[] { return false; }};
    IgnoreResult(receiver.Configure(
        {.callbacks = {.frame = Check},
         .model = "KV6100-QNMR",
         .stream = {.media = kMediaBoth, .audioCodec = CodecId::Aac, .videoCodec = CodecId::Mpeg4}}));
    const auto reader = SC_5K_CreateHeaderReader(StreamProtocol::Http);
    Packet5KCutter cutter;
    for (ByteReader in{{data, size}}; !in.AtEnd() && !cutter.Broken();) {
        // Pieces are 1 to 50 bytes long. An input of 120 bytes gives five pieces of 21 and a last
        // one of 15.
        const ByteView piece = in.Bytes(std::min(in.Remaining(), 1 + size % 50));
        ByteWriter{cutter.Room()}.Bytes(piece);
        cutter.Add(piece.size());
        // Takes out every complete packet before the next piece is written to the cutter's room;
        // an empty span means that more bytes are needed.
        for (ByteSpan packet; !(packet = cutter.Next()).empty();) {
            THttpRecvBuffer buffer{.data = packet.data(), .length = uint32_t(packet.size())};
            std::string text;
            const Result read = reader->Read(buffer, text);
            const Packet5KHeader header =
                read == kErrBadArgument ? Packet5KHeader{} : *std::get<const Packet5KHeader*>(reader->Header());
            // Over UDP the socket decides, so either kind of packet can reach either parser.
            const bool toVideo = (header.type == Packet5KType::Video) != ((packet[4] & 0x80) != 0);
            // The top bit of the packet's fifth byte flips the route: when clear, a video packet
            // goes to the video parser, and when set, to the audio parser.
            receiver.OnPacket(toVideo ? MediaKind::Video : MediaKind::Audio, {{buffer.data, buffer.length}, &header});
        }
    }
    return 0;
}
