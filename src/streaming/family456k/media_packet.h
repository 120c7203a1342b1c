// The 456K media framing. A packet is its length (header included), a sequence number for each type, one byte with the
// type and the fragment flags, and up to 1455 bytes of a DataPacket. No threads, no allocation.
#pragma once

#include "foundation/base/bytes.h"
#include "streaming/client/streamingclient.h"

namespace korvane {

inline constexpr size_t k5KHeaderSize = 5;
inline constexpr size_t k5KMaxPayload = 1455;

enum class Packet5KType : uint8_t { None = 0, Audio = 1, Video = 2, Text = 3 };
enum class Fragment5K : uint8_t { Whole = 0, First = 1, Last = 2, Middle = 3 };

// The record that the depacketizer finds at `THttpRecvBuffer::owner`.
struct Packet5KHeader {
    uint16_t length = 0;
    uint16_t sequence = 0;
    Packet5KType type = Packet5KType::None;
    Fragment5K fragment = Fragment5K::Whole;
};

// Nothing when the bytes are too few.
std::optional<Packet5KHeader> SC_5K_ParsePacketHeader(ByteView packet);

// Cuts the bytes of a media connection into packets, where they lie.
class Packet5KCutter {
public:
    // Where the next bytes go, once Next has given all the whole packets; it moves what is left.
    ByteSpan Room();
    void Add(size_t count) { end_ += count; }
    // The next whole packet with its header, or an empty view.
    ByteSpan Next();

    // A length was impossible, so there is no finding the next packet.
    bool Broken() const { return broken_; }
    bool InsidePayload() const { return end_ - begin_ >= k5KHeaderSize; }
    void Reset();

private:
    std::array<uint8_t, 64 * 1024> bytes_;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool broken_ = false;
};

std::unique_ptr<TSCHeaderReader> SC_5K_CreateHeaderReader(StreamProtocol transport);

} // namespace korvane
