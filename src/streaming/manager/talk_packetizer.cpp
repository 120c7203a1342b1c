/*
 * Splits one talk frame into packets written straight into the sink's buffers, numbering audio and
 * video separately.
 */
#include "streaming/manager/talk_packetizer.h"

#include "foundation/packet/data_packet.h"

namespace korvane {
namespace {

constexpr uint8_t kHasMore = 1;   // set in the first and the middle fragments
constexpr uint8_t kContinues = 2; // set in the middle and the last ones

bool IsVideo(ByteView frame)
{
    // The tag is in bytes 4 to 7; a frame with any other tag counts as audio.
    ByteReader header{frame};
    header.U32BE();
    const uint32_t tag = header.U32BE();
    return tag == FourCC("h263") || tag == FourCC("mp4v") || tag == FourCC("jpeg");
}

} // namespace

Result TalkPacketizer_Packetize(TTalkPacketizer& packetizer, ByteView frame, TalkPacketSink& sink)
{
    if (frame.size() < kDataPacketFixedHeaderSize)
        return kErrBadArgument;
    const MediaKind kind = IsVideo(frame) ? MediaKind::Video : MediaKind::Audio;
    uint16_t& sequence = kind == MediaKind::Video ? packetizer.videoSequence : packetizer.audioSequence;

    for (ByteReader rest{frame}; !rest.AtEnd();) {
        const ByteSpan buffer = sink.GetTalkBuffer();
        // Checked before a number is taken, so a missing buffer leaves no gap in the sequence.
        if (buffer.empty())
            return kTalkErrNoBuffer;
        const uint8_t continues = rest.Position() > 0 ? kContinues : 0;
        const ByteView piece = rest.Bytes(std::min(rest.Remaining(), kTalkPacketMaxSize - kTalkPacketHeaderSize));
        ByteWriter packet{buffer};
        packet.U16BE(static_cast<uint16_t>(kTalkPacketHeaderSize + piece.size()));
        packet.U16BE(sequence++);
        // A 3000-byte frame gives pieces of 1455, 1455 and 90 bytes with flags 1, 3 and 2; a frame
        // that fits one packet has 0.
        packet.U8(static_cast<uint8_t>(static_cast<uint32_t>(kind) << 4 | continues | (rest.AtEnd() ? 0 : kHasMore)));
        packet.Bytes(piece);
        sink.PutTalkBuffer(packet.Position());
    }
    return kOk;
}

} // namespace korvane
