// MediaFrame: one compressed frame as it travels inside the system, from a family's parser to the engine, the store,
// the recorders and the host's packet events. `bytes` is the whole packet, its DataPacket header
// (docs/packet-format.md) and the payload behind it; `header` is what that header says, typed, plus what the stream
// manager learns about the picture. A MediaFrame borrows its bytes: whoever keeps a frame beyond the call copies them.
//
// The functions here are the typed face of the DataPacket format; the DataPacket_* records and functions in
// data_packet.h remain for the callers outside that take the record's layout.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/packet/codec_id.h"
#include "foundation/packet/data_packet.h"

#include <optional>
#include <span>

namespace korvane {

// The 4-bit value of byte 8 that the producer assigns: how a video frame depends on the frames before it.
enum class FrameType : uint8_t {
    Key = 0,       // a picture that stands alone
    Predicted = 1, // from the picture before it
    Other = 2,     // any other kind of picture, such as one predicted from both sides
};

enum class FrameKind : uint8_t { None, Video, Audio };

constexpr FrameKind FrameKindOf(CodecId codec)
{
    return IsAudioCodec(codec) ? FrameKind::Audio : IsVideoCodec(codec) ? FrameKind::Video : FrameKind::None;
}

struct FrameHeader {
    CodecId codec = CodecId::None;
    FrameType type = FrameType::Key;
    uint32_t headerLength = 0; // of the DataPacket header in front of the payload
    uint32_t payloadLength = 0;
    uint32_t frameCount = 0; // 1 for video

    // Capture time since 1970; local time once the packet has been parsed.
    uint32_t seconds = 0;
    uint32_t milliseconds = 0;
    bool localTime = false;
    // The zone that the time was taken in; present after a parse that looked at zones.
    bool zonePresent = false;
    int32_t daylightOffset = 0; // -3600 while daylight saving is in effect
    int32_t zoneOffset = 0;     // standard time, seconds east of UTC
    uint32_t utcSeconds = 0;

    bool equalFrameSizes = false; // audio
    uint32_t sampleRate = 0;      // audio; 0 for none
    uint8_t channels = 0;         // audio; 0 for none

    uint32_t digitalInputs = 0;  // bits 0-6 and 8
    uint32_t digitalOutputs = 0; // bits 0-3
    bool digitalIoValid = false;
    MotionWindows motion{};
    bool trailingFlag = false; // the bit behind the motion windows

    // Of the picture; filled by the stream manager, not by a parse.
    uint32_t width = 0;
    uint32_t height = 0;
    // From the tagged extension records of a video packet.
    uint32_t smallValue = 0; // kExtValuePresent plus the value of a kExtTagSmallValue record, else 0
    CropWindow crop{};
    uint32_t flagValue = 0; // kExtValuePresent plus the bit of a kExtTagFlag record, else 0

    FrameKind Kind() const { return FrameKindOf(codec); }
    bool IsKey() const { return type == FrameType::Key; }
    uint64_t PacketSize() const { return uint64_t{headerLength} + payloadLength; }
};

struct MediaFrame {
    FrameHeader header;
    ByteView bytes; // the DataPacket header and the payload

    ByteView Payload() const { return bytes.subspan(std::min<size_t>(header.headerLength, bytes.size())); }
};

// Which zone an extended parse believes.
enum class PacketZone {
    None,          // no zone at all: the plain parse
    StampedByHost, // the packet's own zone only when a receiving host stamped it, else the host's is written in
    Any,           // the packet's own zone whenever it has one
};

// Parses the DataPacket header at the start of `packet`. With PacketExtent::HeaderOnly the payload may lie elsewhere,
// and `bytes` ends where `packet` does when it is shorter than the packet. A parse that looks at zones may write the
// host's zone into the header, hence the writable span.
std::optional<MediaFrame> ParseMediaFrame(ByteView packet, PacketExtent extent = PacketExtent::Whole);
std::optional<MediaFrame> ParseMediaFrame(ByteSpan packet, PacketZone zone, PacketExtent extent = PacketExtent::Whole);

// Writes the DataPacket header of `header` into `out`, with one size for each frame behind it (for video one), and,
// for video, the motion windows and the trailing flag. Returns the header's length; nothing when the header is
// refused, such as an unknown codec or too little room.
std::optional<uint32_t> ComposeFrameHeader(const FrameHeader& header, std::span<const uint32_t> frameSizes,
                                           ByteSpan out);

// The length of the header that ComposeFrameHeader will write for `header`; 0 when it would be refused.
uint32_t ComposedFrameHeaderLength(const FrameHeader& header);

// Sets the check byte of a whole packet whose header has been parsed or composed.
void SetFrameCheckByte(ByteSpan packet, const FrameHeader& header);

// The typed frame of a record that the outside face was handed; the extras too when the record is an extended one.
FrameHeader FrameHeaderOf(const TDataPacketInfo& info);
MediaFrame MediaFrameOf(const TDataPacketInfo& info);

} // namespace korvane
