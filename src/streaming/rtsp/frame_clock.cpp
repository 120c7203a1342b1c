#include "streaming/rtsp/frame_clock.h"

#include "foundation/base/wrap.h"

namespace korvane {
namespace {

constexpr int64_t kLongestStepSeconds = 10;
// For the static payload types, whose description names no rate.
constexpr uint32_t kUsualVideoRate = 90000;
constexpr uint32_t kUsualAudioRate = 8000;

// A sender without a calendar counts from its own start, and that count is taken as it is.
int64_t MillisecondsOf(const SenderReport& report)
{
    const int64_t seconds = report.ntpSeconds - (report.ntpSeconds > kNtpSecondsAt1970 ? kNtpSecondsAt1970 : 0);
    return seconds * 1000 + ((report.ntpFraction >> 22) * 1000 >> 10);
}

} // namespace

void FrameClock::Track::Anchor(std::optional<uint32_t> at, int64_t milliseconds)
{
    anchorMs = milliseconds;
    timestamp = at;
    ticks = 0;
}

int64_t FrameClock::Track::MoveTo(uint32_t next)
{
    ticks += Distance32(next, timestamp.value_or(next));
    timestamp = next;
    // Whole seconds go into the anchor, so that no run of hostile time stamps can overflow the product.
    anchorMs += ticks / rate * 1000;
    ticks %= rate;
    return anchorMs + ticks * 1000 / rate;
}

bool FrameClock::Track::AreFarApart(uint32_t a, uint32_t b) const
{
    return std::abs(int64_t{Distance32(a, b)}) > kLongestStepSeconds * rate;
}

FrameClock::FrameClock(const RtspDescription& description) : recording_{description.range.has_value()}
{
    video_.rate = description.videoClockRate != 0 ? description.videoClockRate : kUsualVideoRate;
    audio_.rate = description.audioClockRate != 0 ? description.audioClockRate : kUsualAudioRate;
}

void FrameClock::OnPlaying(const RtspPlayStart& start)
{
    if (!recording_)
        return;
    video_.Anchor(start.videoTimestamp, start.positionMs);
    audio_.Anchor(start.audioTimestamp, start.positionMs);
}

void FrameClock::OnSenderReport(MediaKind kind, const SenderReport& report, uint64_t utcMs)
{
    if (recording_)
        return;
    Track& track = TrackOf(kind);
    const int64_t reported = MillisecondsOf(report);
    if (!senderLeadMs_) {
        // Both media change clocks at once, so that they stay in step until the other's report comes.
        senderLeadMs_ = reported - (track.timestamp ? track.MoveTo(report.timestamp) : static_cast<int64_t>(utcMs));
        for (Track* each : {&video_, &audio_}) {
            each->anchorMs += *senderLeadMs_;
            each->lastPacketMs += *senderLeadMs_;
        }
    }
    track.Anchor(report.timestamp, reported);
}

CaptureTime FrameClock::Stamp(MediaKind kind, uint32_t timestamp, uint64_t utcMs)
{
    Track& track = TrackOf(kind);
    if (!recording_) {
        if (!track.timestamp) {
            track.Anchor(timestamp, static_cast<int64_t>(utcMs) + senderLeadMs_.value_or(0));
        } else if (track.lastPacket && track.AreFarApart(timestamp, *track.lastPacket) &&
                   track.AreFarApart(timestamp, *track.timestamp)) {
            // A jump that no report has explained.
            track.Anchor(timestamp, track.lastPacketMs);
        }
    }
    track.lastPacket = timestamp;
    track.lastPacketMs = track.MoveTo(timestamp);
    const int64_t time = std::max<int64_t>(track.lastPacketMs, 0);
    return {static_cast<uint32_t>(time / 1000), static_cast<uint32_t>(time % 1000)};
}

} // namespace korvane
