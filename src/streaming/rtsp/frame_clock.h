// Turns the RTP time stamps of one session's two media into capture times. One thread; the caller hands the clock in.
//
// A live stream follows its sender reports, and the receiver's clock until the first of them. A recording counts from
// where each PLAY begins.
#pragma once

#include "streaming/rtsp/rtsp_client.h"

namespace korvane {

class FrameClock {
public:
    FrameClock() = default;
    explicit FrameClock(const RtspDescription& description);

    void OnPlaying(const RtspPlayStart& start);
    void OnSenderReport(MediaKind kind, const SenderReport& report, uint64_t utcMs);
    CaptureTime Stamp(MediaKind kind, uint32_t timestamp, uint64_t utcMs);

private:
    struct Track {
        int64_t rate = 1;
        int64_t anchorMs = 0;
        // The latest time stamp and its distance from the anchor, which may outgrow 32 bits.
        std::optional<uint32_t> timestamp;
        int64_t ticks = 0;

        std::optional<uint32_t> lastPacket;
        int64_t lastPacketMs = 0;

        void Anchor(std::optional<uint32_t> at, int64_t milliseconds);
        int64_t MoveTo(uint32_t next);
        bool AreFarApart(uint32_t a, uint32_t b) const;
    };

    Track& TrackOf(MediaKind kind) { return kind == MediaKind::Video ? video_ : audio_; }

    Track video_;
    Track audio_;
    bool recording_ = false;
    std::optional<int64_t> senderLeadMs_; // how far the first report was ahead of the receiver's clock
};

} // namespace korvane
