// Turns what the RTSP client reports into a connection's events, and gives each packet its capture time on the way to
// the frame parser. It runs on the thread that drives the client, except where noted.
#pragma once

#include "streaming/client/sc_family.h"
#include "streaming/rtsp/frame_clock.h"

namespace korvane {

class Family7KEvents final : public RtspClientListener {
public:
    explicit Family7KEvents(TSCConn& conn) : conn_{conn} {}

    // Before the client starts.
    void BeginRun(uint32_t requestedMedia);

    // Any thread.
    bool IsRecording() const { return recording_; }
    uint32_t PositionSeconds() const { return positionSeconds_; }

    void OnDescribed(const RtspDescription& description) override;
    void OnPlaying(const RtspPlayStart& start, bool first) override;
    void OnPacket(MediaKind kind, ReceivedRtp& packet) override;
    void OnSenderReport(MediaKind kind, const SenderReport& report) override;
    void OnFailure(const RtspFailure& failure) override;

private:
    void SC_7K_ReportConnected();
    void ReportExtension(MediaKind kind, const ReceivedRtp& packet);

    TSCConn& conn_;
    uint32_t requestedMedia_ = 0;
    ScMediaInfo stream_;
    FrameClock clock_;
    std::atomic<bool> recording_ = false;
    std::atomic<uint32_t> positionSeconds_ = 0;
};

} // namespace korvane
