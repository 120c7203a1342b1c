// DataPacket: the header in front of every compressed frame that moves through the system. The byte format is in
// docs/packet-format.md. A record only points to its packet; whoever supplied the buffer owns it.
// Every function returns kOk, or kFailed for a refused packet or argument.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/base/result.h"
#include "foundation/packet/codec_id.h"

#include <array>

namespace korvane {

inline constexpr uint32_t kDataPacketFixedHeaderSize = 20;
inline constexpr uint32_t kDataPacketMaxHeaderSize = kDataPacketFixedHeaderSize + 4 * 255;
// The longest video header that the composer writes: all three motion windows present.
inline constexpr uint32_t kDataPacketMaxComposedVideoHeaderSize = 40;
inline constexpr uint32_t kDataPacketMaxAudioFrames = 255;
inline constexpr size_t kMotionWindowCount = 3;
inline constexpr uint32_t kKeyFrame = 0; // the frame type of a picture that stands alone

struct MotionWindow {
    bool present = false;
    bool alert = false;
    uint8_t level = 0; // 7 bits
    uint16_t x = 0;    // 10 bits each
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;

    bool operator==(const MotionWindow&) const = default;
};

using MotionWindows = std::array<MotionWindow, kMotionWindowCount>;

// The part of the sensor's picture that the stream shows.
struct CropWindow {
    uint16_t fullWidth = 0;
    uint16_t fullHeight = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;

    bool operator==(const CropWindow&) const = default;
};

struct TDataPacketInfoEx;

struct TDataPacketInfo {
    uint8_t* packet = nullptr; // set by the caller before parsing or composing
    uint32_t headerLength = 0;
    uint32_t payloadLength = 0;
    CodecId codec = CodecId::None;
    uint32_t frameCount = 0;
    uint32_t frameType = kKeyFrame; // the 4-bit value of byte 8, which the producer assigns
    uint32_t seconds = 0;           // capture time since 1970; local time after a parse
    uint32_t milliseconds = 0;

    bool equalFrameSizes = false; // audio
    uint32_t sampleRate = 0;      // audio; 0 for none
    uint8_t channels = 0;         // audio; 0 for none

    uint32_t digitalInputs = 0;  // bits 0-6 and 8
    uint32_t digitalOutputs = 0; // bits 0-3
    MotionWindows motion{};
    bool localTime = false;
    bool digitalIoValid = false;
    bool trailingFlag = false; // the bit behind the motion windows

    ByteSpan Bytes() const { return {packet, size_t{headerLength} + payloadLength}; }
    ByteSpan Payload() const { return Bytes().subspan(headerLength); }

    // This record as the TDataPacketInfoEx that it is part of; null for a plain record.
    const TDataPacketInfoEx* Extended() const;

protected:
    // A copy of the plain part of an extended record is a plain record, so the mark does not travel with copies.
    struct ExtendedMark {
        ExtendedMark() = default;
        ExtendedMark(const ExtendedMark&) {}
        ExtendedMark& operator=(const ExtendedMark&) { return *this; }
        bool set = false;
    } extended_;
};

// What the extended record adds to the plain one.
struct DataPacketExtras {
    uint32_t width = 0; // of the picture; filled by the stream manager, not by a parse
    uint32_t height = 0;
    // Also the stream manager's: a big-endian length and tagged records, the last of which holds this packet's header.
    // The payload follows it in memory.
    ByteView outerPacket{};

    bool zonePresent = false;
    int32_t daylightOffset = 0; // -3600 while daylight saving is in effect
    int32_t zoneOffset = 0;     // standard time, seconds east of UTC
    uint32_t utcSeconds = 0;

    uint32_t smallValue = 0; // kExtValuePresent plus the value of a kExtTagSmallValue record, else 0
    CropWindow crop{};
    uint32_t flagValue = 0; // kExtValuePresent plus the bit of a kExtTagFlag record, else 0
    ByteView extRecords{};  // the tagged extension records, inside the packet
};

struct TDataPacketInfoEx : TDataPacketInfo, DataPacketExtras {
    TDataPacketInfoEx() { extended_.set = true; }
    // Takes the extras too when `other` is part of an extended record.
    explicit TDataPacketInfoEx(const TDataPacketInfo& other)
        : TDataPacketInfo{other},
          DataPacketExtras{other.Extended() ? DataPacketExtras{*other.Extended()} : DataPacketExtras{}}
    {
        extended_.set = true;
    }
    TDataPacketInfoEx(const TDataPacketInfoEx& other) : TDataPacketInfo{other}, DataPacketExtras{other}
    {
        extended_.set = true;
    }
    TDataPacketInfoEx& operator=(const TDataPacketInfoEx&) = default;
};

inline const TDataPacketInfoEx* TDataPacketInfo::Extended() const
{
    return extended_.set ? static_cast<const TDataPacketInfoEx*>(this) : nullptr;
}

// Composing, in calling order: fill the record; ComposeHeader; SetFrameSize for each frame (for video once, or again
// when the size is known later); for video ComposeMotionWindows; put the payload behind the header; SetCheckByte.

// `capacity` is the room at info->packet. Sets headerLength.
Result DataPacket_ComposeHeader(TDataPacketInfo* info, size_t capacity);
// The headerLength that composing this record will give; 0 when it would be refused.
uint32_t DataPacket_GetComposedHeaderLength(const TDataPacketInfo& info);
// Sets payloadLength, and after the last frame the packet's length field.
Result DataPacket_SetFrameSize(TDataPacketInfo* info, uint32_t frameIndex, uint32_t size);
Result DataPacket_ComposeMotionWindows(TDataPacketInfo* info);
Result DataPacket_SetCheckByte(TDataPacketInfo* info);

// Parsing. `size` is the number of readable bytes at info->packet.
enum class PacketExtent {
    Whole,      // header and payload must lie within them
    HeaderOnly, // the payload arrives apart; payloadLength is what the header claims
};

Result DataPacket_Parse(TDataPacketInfo* info, size_t size, PacketExtent extent = PacketExtent::Whole);
// The extended parses write the host's zone into a packet whose own zone they do not trust. This one trusts only a zone
// that a receiving host stamped; the next trusts any.
Result DataPacket_ParseWithHostZone(TDataPacketInfoEx* info, size_t size, PacketExtent extent = PacketExtent::Whole);
Result DataPacket_ParseWithPacketZone(TDataPacketInfoEx* info, size_t size, PacketExtent extent = PacketExtent::Whole);

// Fills one size for each frame of an audio packet, of which the header is enough. Fails when `sizes` is too short.
Result DataPacket_GetAudioFrameSizes(ByteView packet, std::span<uint32_t> sizes);

// Tagged extension records.
inline constexpr uint32_t kExtTagSmallValue = 0x00;
inline constexpr uint32_t kExtTagCropWindow = 0x10;
inline constexpr uint32_t kExtTagMotionWindows = 0x11;
inline constexpr uint32_t kExtTagFlag = 0x12;
inline constexpr uint32_t kExtValuePresent = 0x10000;

struct TDataPacketExtRecord {
    uint32_t tag = 0;
    uint32_t shift = 0;     // a value of less than eight bits stands in the top bits of its byte
    uint32_t totalSize = 0; // of the whole record
    ByteView value{};       // valid while the handler runs
};

// Returns non-zero to end the walk.
using DataPacketExtHandler = int (*)(void* context, const TDataPacketExtRecord& record);

// Ends quietly at a record that does not parse.
Result DataPacket_ForEachExtRecord(ByteView records, DataPacketExtHandler handler, void* context);
// Applies the records with the four tags above to `info`.
Result DataPacket_ParseExtensions(ByteView records, TDataPacketInfoEx* info);

} // namespace korvane
