#include "streaming/manager/outer_packet.h"

#include "foundation/packet/data_packet.h"
#include "streaming/parsers/user_data.h"

namespace korvane {
namespace {

constexpr uint32_t kTagCharset = 99;
constexpr std::string_view kUtf8 = "utf8";
constexpr size_t kLongestRecordHead = 4;

// Calls visit(tag, the whole record) for each record that parses.
template <typename Visit>
void ForEachRecord(ByteView records, Visit visit)
{
    auto step = [&, rest = records](const TDataPacketExtRecord& record) mutable {
        visit(record.tag, rest.first(record.totalSize));
        rest = rest.subspan(record.totalSize);
    };
    const auto handler = [](void* context, const TDataPacketExtRecord& record) {
        (*static_cast<decltype(step)*>(context))(record);
        return 0;
    };
    // The handler takes every record; a short list ends the walk early.
    IgnoreResult(DataPacket_ForEachExtRecord(records, handler, &step));
}

void PrependRecordHead(FrameBuffer& frame, uint32_t tag, size_t length)
{
    constexpr uint8_t kLongForm = 0x80;
    std::array<uint8_t, kLongestRecordHead> head;
    ByteWriter out{head};
    out.U8(static_cast<uint8_t>(tag));
    if (length > UINT8_MAX) {
        out.U8(kLongForm | 2);
        out.U16BE(static_cast<uint16_t>(length));
    } else {
        if (length >= kLongForm)
            out.U8(kLongForm | 1);
        out.U8(static_cast<uint8_t>(length));
    }
    frame.Prepend(out.Written());
}

void PrependRecord(FrameBuffer& frame, uint32_t tag, std::string_view value)
{
    frame.Prepend(AsBytes(value));
    PrependRecordHead(frame, tag, value.size());
}

} // namespace

void RecordPrefix::Clear()
{
    records_.Clear();
    hasText_ = hasCharset_ = false;
}

void RecordPrefix::Keep(uint32_t tag, ByteView record)
{
    if (tag == kUserDataTagHeader || !records_.Append(record))
        return;
    hasText_ |= tag == kUserDataTagText;
    hasCharset_ |= tag == kTagCharset;
}

void RecordPrefix::TakeRecords(ByteView records)
{
    Clear();
    ForEachRecord(records, [&](uint32_t tag, ByteView record) { Keep(tag, record); });
}

void RecordPrefix::TakeUserData(ByteView block)
{
    Clear();
    bool afterHeader = false;
    const ByteView records{std::ranges::find_if(block, [](uint8_t byte) { return byte != 0; }), block.end()};
    ForEachRecord(records, [&](uint32_t tag, ByteView record) {
        afterHeader |= tag == kUserDataTagHeader;
        const bool isPadding = tag == 0;
        if (tag == kUserDataTagConfig || (afterHeader && !isPadding))
            Keep(tag, record);
    });
}

size_t OuterPacketRoom(const RecordPrefix& prefix, std::string_view text)
{
    return sizeof(uint32_t) + 3 * kLongestRecordHead + kUtf8.size() + text.size() + prefix.Bytes().size();
}

ByteView PrependOuterPacket(FrameBuffer& frame, uint32_t headerLength, const RecordPrefix& prefix,
                            std::string_view text, bool markUtf8)
{
    const size_t payloadLength = frame.Size() - headerLength;
    PrependRecordHead(frame, kUserDataTagHeader, headerLength);
    frame.Prepend(prefix.Bytes());
    if (!prefix.HasText())
        PrependRecord(frame, kUserDataTagText, text);
    if (markUtf8 && !prefix.HasCharset())
        PrependRecord(frame, kTagCharset, kUtf8);

    std::array<uint8_t, sizeof(uint32_t)> length;
    ByteWriter{length}.U32BE(static_cast<uint32_t>(frame.Size() - payloadLength));
    frame.Prepend(length);
    return frame.Bytes().first(frame.Size() - payloadLength);
}

} // namespace korvane
