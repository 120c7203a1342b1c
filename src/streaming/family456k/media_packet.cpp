/*
 * Reads the five-byte header of 456K packets and finds where each packet ends in a byte stream.
 * The header parser serves both the reader, which strips the header from a receive buffer and
 * takes out the text of a text packet, and the cutter. The cutter is used in turns: fill what Room
 * gives, tell Add how much came, then call Next until it gives an empty view. Room moves the
 * bytes, so the views that Next gave are good only until then.
 */
#include "streaming/family456k/media_packet.h"

#include "foundation/base/trace.h"

#include <cstring>

namespace korvane {
namespace {

class HeaderReader final : public TSCHeaderReader {
public:
    Result Read(THttpRecvBuffer& buffer, std::string& text) override
    {
        const auto header = SC_5K_ParsePacketHeader({buffer.data, buffer.length});
        if (!header)
            return kErrBadArgument;
        header_ = *header;
        buffer.data += k5KHeaderSize;
        buffer.length -= k5KHeaderSize;
        return header->type == Packet5KType::Text ? ReadText({buffer.data, buffer.length}, text) : kOk;
    }

    // Points into this reader, so the next successful Read overwrites what it shows.
    PacketHeader Header() const override { return &header_; }

private:
    static Result ReadText(ByteView payload, std::string& text)
    {
        constexpr uint8_t kTextTag = 1;
        constexpr size_t kMaxText = 64;
        ByteReader in{payload};
        const uint8_t tag = in.U8();
        const size_t length = in.U8();
        if (!in.Ok() || tag != kTextTag)
            return kScErrBadTextPacket;
        return CatchOutOfMemory([&] {
            // The stated length is only an upper bound: 100 stated with 20 bytes left gives 20,
            // and more than 64 is cut to 64.
            text = in.Text(std::min({length, kMaxText, in.Remaining()}));
            return kScTextPacket;
        });
    }

    Packet5KHeader header_;
};

} // namespace

std::optional<Packet5KHeader> SC_5K_ParsePacketHeader(ByteView packet)
{
    constexpr int kTypeShift = 4;
    constexpr uint8_t kTwoBits = 3;
    ByteReader in{packet};
    Packet5KHeader header;
    header.length = in.U16BE();
    header.sequence = in.U16BE();
    const uint8_t flags = in.U8();
    // The type is in bits 4 and 5, the fragment in bits 0 and 1: 0x21 is a Video packet with
    // fragment First.
    header.type = static_cast<Packet5KType>(flags >> kTypeShift & kTwoBits);
    header.fragment = static_cast<Fragment5K>(flags & kTwoBits);
    return in.Ok() ? std::optional{header} : std::nullopt;
}

ByteSpan Packet5KCutter::Room()
{
    // Once Next has run dry on sound data, less than one packet of at most 1460 bytes is left, so
    // there is always room to read into.
    end_ -= begin_;
    std::memmove(bytes_.data(), bytes_.data() + begin_, end_);
    begin_ = 0;
    return ByteSpan{bytes_}.subspan(end_);
}

ByteSpan Packet5KCutter::Next()
{
    const ByteSpan unread = ByteSpan{bytes_}.subspan(begin_, end_ - begin_);
    const auto header = SC_5K_ParsePacketHeader(unread);
    if (!header)
        return {};
    // The length counts the header, so 6 to 1460 is possible; a packet without payload counts as
    // broken too.
    broken_ = header->length <= k5KHeaderSize || header->length > k5KHeaderSize + k5KMaxPayload;
    if (broken_)
        KORVANE_TRACE(Error, this, "packet length incorrect: %d\n", header->length);
    // An incomplete packet leaves begin_ alone, and its header is read again when more bytes have
    // come.
    if (broken_ || header->length > unread.size())
        return {};
    begin_ += header->length;
    return unread.first(header->length);
}

void Packet5KCutter::Reset()
{
    begin_ = end_ = 0;
    broken_ = false;
}

std::unique_ptr<TSCHeaderReader> SC_5K_CreateHeaderReader(StreamProtocol)
{
    return std::make_unique<HeaderReader>();
}

} // namespace korvane
