// What travels between a 3K server and us: the ten-byte control messages, the media packets and the page that names
// the session. Pure functions; docs/internals/family3k.md has the layouts.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/os/clock.h"
#include "foundation/packet/codec_id.h"

#include <array>
#include <memory>
#include <optional>

namespace korvane {

using BrevantMessage = std::array<uint8_t, 10>;

// The first byte of a message.
enum class BrevantType : uint8_t {
    Connect = 1,
    Accepted = 2,
    MediaAccepted = 3,
    UseTcp = 4,
    UseHttp = 5,
    StartMedia = 6,
    Bye = 7, // from either side
    Greeting = 8,
    KeepAlive = 10,
};

enum class BrevantTransport : uint8_t { Udp = 'P', Tcp = 'Q', Http = 'R' };
enum class BrevantGreeting : uint8_t { Audio = 1, Video = 2 };

// The codecs that a connect request offers.
inline constexpr uint8_t kBrevantG7221 = 0x01;
inline constexpr uint8_t kBrevantG729 = 0x02;
inline constexpr uint8_t kBrevantH263 = 0x10;
inline constexpr uint8_t kBrevantMpeg4 = 0x20;

struct BrevantAccept {
    uint32_t session = 0;
    uint16_t audioPort = 0;
    uint16_t videoPort = 0;
    CodecId audioCodec = CodecId::None;
    CodecId videoCodec = CodecId::None;
    bool internetMode = false; // an audio packet holds ten units
    bool serverFull = false;
    bool useHttp = false;
};

inline BrevantType Brevant_TypeOf(const BrevantMessage& message)
{
    return static_cast<BrevantType>(message[0]);
}

BrevantMessage Brevant_ComposeConnect(uint32_t session, BrevantTransport transport, uint8_t codecBits);
BrevantMessage Brevant_ComposeGreeting(uint32_t session, BrevantGreeting channel);
BrevantMessage Brevant_ComposeKeepAlive(uint32_t session, bool wantsIntra);
// For StartMedia and Bye, which carry the session alone.
BrevantMessage Brevant_ComposeRequest(BrevantType type, uint32_t session);
// Nothing when the server refuses.
std::optional<BrevantAccept> Brevant_ParseAccept(const BrevantMessage& reply);

inline constexpr size_t kBrevantHeaderSize = 8;
inline constexpr size_t kBrevantMaxPacket = 1460;
inline constexpr size_t kG7221UnitSize = 60;

// The record that goes with every packet to the parsers.
struct TBrevantPacketInfo {
    bool marker = false;
    uint32_t seconds = 0; // the server's wall clock, counted from 1970 as if it were UTC
    uint32_t milliseconds = 0;
    uint16_t sequence = 0;
};

struct BrevantPacket {
    TBrevantPacketInfo info;
    ByteView payload;
};

// Nothing when the bytes are fewer than a header.
std::optional<BrevantPacket> Brevant_ParsePacket(ByteView bytes);

// Over TCP each packet is preceded by its length, two bytes big-endian that count themselves.
inline constexpr size_t kBrevantLengthFieldSize = 2;

// Cuts one medium's TCP stream into packets. Receiving it in large pieces costs one system call for many packets,
// where a read for each length and each packet would cost two for every one.
class BrevantPacketCutter {
public:
    // Forgets what it holds. The capacity must exceed the longest packet with its length; false when there is no
    // memory for it.
    bool Reserve(size_t capacity);
    void Reset() { begin_ = end_ = 0; }

    // Where the next bytes go, once Next has given all the whole packets; it moves what is left.
    ByteSpan Room();
    void Add(size_t count) { end_ += count; }
    // The next whole packet without its length, valid until Room; nothing until it has all come, and for good once a
    // length is outside [shortest, longest] packet bytes.
    std::optional<ByteView> Next(size_t shortest, size_t longest);
    // The length that was out of range.
    std::optional<size_t> BadLength() const { return badLength_; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_ = 0;
    size_t begin_ = 0;
    size_t end_ = 0;
    std::optional<size_t> badLength_;
};

// A unit is 20 ms of sound. These are the sizes of the two typed frames of a G.729 unit, where an unknown type counts
// as no bytes; nothing when the unit is empty or claims more than `bytes` holds.
std::optional<std::array<uint32_t, 2>> Brevant_G729FrameSizes(ByteView bytes);

// Takes an internet-mode audio packet apart, giving each unit its own time and sequence number.
class BrevantUnitSplitter {
public:
    BrevantUnitSplitter(const BrevantPacket& packet, CodecId audioCodec) : rest_{packet}, codec_{audioCodec} {}
    // Nothing after the last unit that lies wholly inside the packet.
    std::optional<BrevantPacket> Next();

private:
    BrevantPacket rest_;
    const CodecId codec_;
    uint32_t taken_ = 0;
};

// The texts point into the page, and are empty when it does not give them.
struct BrevantPage {
    uint16_t controlPort = 0;
    uint32_t session = 0;
    std::string_view resolution;
    std::string_view language;
};

// Nothing when the port or the session is missing.
std::optional<BrevantPage> Brevant_ParsePage(std::string_view page);

} // namespace korvane
