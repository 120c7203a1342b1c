// The outer packet that stands in front of a delivered frame: a big-endian length, then tagged records (the mark that
// texts are UTF-8, the server's text, whatever records came with the frame), and last the record whose value is the
// frame's own header.
#pragma once

#include "streaming/parsers/frame_buffer.h"

#include <string_view>

namespace korvane {

// The records that the server sent with the frame under way.
class RecordPrefix {
public:
    // Whole records, up to the header's own.
    void TakeRecords(ByteView records);
    // Of a picture's user data, the configuration and whatever follows the header.
    void TakeUserData(ByteView block);
    void Clear();

    ByteView Bytes() const { return records_.Bytes(); }
    bool HasText() const { return hasText_; }
    bool HasCharset() const { return hasCharset_; }

private:
    void Keep(uint32_t tag, ByteView record);

    FrameBuffer records_;
    bool hasText_ = false;
    bool hasCharset_ = false;
};

// The most that PrependOuterPacket adds.
size_t OuterPacketRoom(const RecordPrefix& prefix, std::string_view text);

// `frame` begins with its header and has that room reserved in front. Returns the outer packet, the header included.
ByteView PrependOuterPacket(FrameBuffer& frame, uint32_t headerLength, const RecordPrefix& prefix,
                            std::string_view text, bool markUtf8);

} // namespace korvane
