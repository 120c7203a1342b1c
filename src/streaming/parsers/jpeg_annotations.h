// What a picture's JPEG segments say about it (the maker's time stamp, user data, the size), and the DataPacket header
// that is made of that. Serves the MJPEG parser, on its thread.
#pragma once

#include "foundation/packet/media_frame.h"
#include "streaming/parsers/media_data_parser.h"

namespace korvane {

class JpegAnnotations {
public:
    explicit JpegAnnotations(MediaDataParser& host) : host_{host} {}

    void BeginPicture();
    void OnSegment(uint8_t marker, ByteView payload);
    // Puts the header in front of the picture that the host has gathered.
    Result PrependHeader();

private:
    struct Stamp {
        std::optional<uint32_t> seconds; // none for an impossible date
        uint32_t milliseconds = 0;
        bool signalLost = false;
        bool motion = false;
        uint8_t motionLevel = 0;
    };

    void OnFrameSize(ByteView payload);
    void OnStamp(ByteView payload);
    void OnUserData(ByteView payload);
    void TakeServerHeader(ByteView header);
    std::optional<uint32_t> ComposeHeader(FrameHeader& info);

    MediaDataParser& host_;

    // Of the picture under way.
    uint16_t width_ = 0;
    uint16_t height_ = 0;
    std::optional<Stamp> stamp_;
    std::array<uint8_t, kDataPacketMaxHeaderSize> header_{};
    size_t serverHeaderLength_ = 0;

    // Stamps have whole seconds; the milliseconds are counted up from picture to picture.
    std::optional<uint32_t> lastSecond_;
    uint32_t milliseconds_ = 0;
};

} // namespace korvane
