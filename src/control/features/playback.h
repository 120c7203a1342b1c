// Play, pause, stop and seek in an RTSP stream.
#pragma once

#include "control/korvane_ctrl.h"

namespace korvane {

inline constexpr uint32_t kSliderRange = 10000;
inline constexpr size_t kPositionTextSize = 64; // the ANSI buffer of UM_RTSP_POSITION_TEXT

struct PlaybackState {
    ERtspState state = eRtspStateNone;
    std::atomic<bool> stopOnly{false};   // the bar offers Stop without Pause
    std::atomic<uint32_t> rangeStart{0}; // seconds; both 0 for a live stream
    std::atomic<uint32_t> rangeEnd{0};
};

// Seconds; 0 for a live stream. Any thread.
uint32_t PlaybackDuration(const CKorvaneCtrl& ctrl);

MessageHandler OnPlaybackMessage;

} // namespace korvane
