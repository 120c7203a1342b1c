// The texts by which servers tell how a picture was captured.
#pragma once

#include <string_view>

#include "codecs/video/video_codec.h"

namespace korvane::video {

inline constexpr size_t kCaptureModeTextLength = 10;
// In the order of VideoCaptureMode.
inline constexpr std::string_view kCaptureModeTexts[] = {"", "FM_PG Mode", "FL_PG Mode", "FM_IL Mode", "FL_IL Mode"};

constexpr VideoCaptureMode CaptureModeOf(std::string_view text)
{
    for (uint32_t mode = 0; mode < std::size(kCaptureModeTexts); ++mode) {
        if (text == kCaptureModeTexts[mode])
            return static_cast<VideoCaptureMode>(mode);
    }
    return VideoCaptureMode::None;
}

struct CaptureFlags {
    bool fields = false; // the picture holds two fields, one above the other
    bool interlaced = false;

    static constexpr CaptureFlags Of(VideoCaptureMode mode)
    {
        return {mode == VideoCaptureMode::FieldProgressive || mode == VideoCaptureMode::FieldInterlaced,
                mode == VideoCaptureMode::FrameInterlaced || mode == VideoCaptureMode::FieldInterlaced};
    }
};

} // namespace korvane::video
