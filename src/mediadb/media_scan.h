// Reads a media file of unknown health, for the rescue and the repair. It changes nothing.
#pragma once

#include <functional>

#include "mediadb/frame.h"

namespace korvane::mediadb {

class MediaScan {
public:
    // A record that was never closed has zeros for a header, as long as `ownName` makes it.
    MediaScan(const std::string& path, const std::string& ownName);

    // With the name filled in.
    const MediaHeader& Header() const { return header_; }
    bool WasClosed() const { return wasClosed_; }
    uint64_t Length() const { return length_; }

    // The next frame that a record can hold, without its payload. Other well-formed frames are stepped over.
    std::optional<Frame> Next();
    uint32_t FrameOffset() const { return static_cast<uint32_t>(frameOffset_); }

    // Once Next has given nothing: the end of the last whole frame, and whether a part of a frame follows it.
    uint32_t DataEnd() const { return static_cast<uint32_t>(position_); }
    bool EndsTorn() const { return torn_; }

private:
    StoreFile file_;
    uint64_t length_;
    MediaHeader header_;
    bool wasClosed_ = false;
    uint64_t position_ = 0;
    uint64_t frameOffset_ = 0;
    bool torn_ = false;
    std::array<uint8_t, kDataPacketMaxHeaderSize> bytes_{};
};

} // namespace korvane::mediadb
