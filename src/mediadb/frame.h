// One packet as the store sees it. The fixed header is a copy, so that stamping it leaves the caller's packet alone;
// the rest is borrowed.
#pragma once

#include "foundation/packet/media_frame.h"
#include "mediadb/store_format.h"

namespace korvane::mediadb {

inline constexpr size_t kDigitalInputs = 4;
// A stamp this far behind the newest one means that the clock was set back, not that a frame came late.
inline constexpr uint32_t kClockJumpSeconds = 4;

struct Frame {
    std::array<uint8_t, kDataPacketFixedHeaderSize> head{}; // always in local time
    ByteView rest;
    uint64_t size = 0;
    uint32_t payloadSize = 0;
    CodecId codec = CodecId::None;
    MediaKind kind = kVideo;
    bool keyFrame = false; // video only
    uint32_t seconds = 0;
    uint16_t milliseconds = 0;
    bool inputsValid = false;
    uint8_t inputs = 0;
    MotionWindows windows;

    // Throws kErrBadArgument when the header does not describe its packet.
    static Frame From(const MediaFrame& frame);
    // `bytes` may end anywhere behind the header; `rest` then ends there too.
    static std::optional<Frame> Parse(ByteSpan bytes);

    bool NeedsEarlierFrames() const { return kind == kVideo && !keyFrame; }
    bool HasUsableTime() const { return seconds <= 0x80000000; }
    void ClearInputsValid();
};

} // namespace korvane::mediadb
