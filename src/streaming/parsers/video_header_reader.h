// Tells what kind of picture an MPEG-4 Visual or short-header frame holds, and keeps the stream's picture size.
// One reader serves one stream on one thread.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/os/owner.h"
#include "foundation/probe/frame_probe.h"
#include "foundation/probe/mp4v_header.h"

namespace korvane {

enum class VideoFrameType : uint32_t { Unknown = 0, HeadersOnly = 1, Intra = 2, Predicted = 3, Other = 4 };

class VideoHeaderReader {
public:
    VideoHeaderReader() = default;
    VideoHeaderReader(const VideoHeaderReader&) = delete;
    VideoHeaderReader& operator=(const VideoHeaderReader&) = delete;

    // Until a layer header has been read, a frame must begin with the stream's configuration. A configuration on its
    // own is learnt, but gives kFailed with the type HeadersOnly.
    Result GetFrameType(ByteView frame, VideoFrameType* type);

    PictureSize Size() const { return size_; }
    uint32_t TimeResolution() const { return plane_.timeResolution; }
    uint32_t MacroblockCount() const;
    uint32_t MacroblockNumberBits() const { return plane_.macroblockNumberBits; }

private:
    Result ReadLayer();
    Result ReadShortHeaderPicture(VideoFrameType& type);
    Result ReadPlane(VideoFrameType& type);
    void SetFormat(PictureSize size, uint32_t timeResolution);

    Owner<HGBEngine, GBEngine_Close> bits_;
    bool layerKnown_ = false;
    TMp4VObjectLayer layer_;
    TMp4VObjectPlane plane_;
    PictureSize size_;
};

} // namespace korvane
