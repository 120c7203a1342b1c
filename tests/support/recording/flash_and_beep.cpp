/*
 * Builds the test stream with ffmpeg and checks recordings of it. Pictures and sound are both
 * switched by kSignal, so that they start together, and are sorted into one Timeline by
 * milliseconds, which FlashAndBeep flattens into packets. OutOfStep goes the other way: it takes
 * the times that the judge finds in a file and compares them with kFlashSeconds.
 */
#include "support/recording/flash_and_beep.h"

#include "foundation/base/text.h"
#include "support/process.h"
#include "support/recording/judge.h"

#include <cmath>
#include <map>

namespace korvane::test {
namespace {

// An AAC frame holds 1024 samples, which is 64 ms at 16000 Hz.
constexpr uint32_t kLengthMs = 11000;
constexpr uint32_t kAacFrameMs = 64;
// True for 0.2 s from each of kFlashSeconds.
const std::string kSignal = "lt(mod(t+0.001,1),0.2)*(between(t,0.9,3.5)+between(t,8.5,10.5))";

using Timeline = std::multimap<uint32_t, Packet>;

void AddPictures(Timeline& timeline, CodecId codec)
{
    std::vector<uint32_t> times;
    for (uint32_t ms = 0; ms < kLengthMs; ms += 1000 / kFlashFrameRate) {
        // Leaves 36 pictures up to 3500 ms and 25 from 8500 ms. The select filter below must leave
        // out the same ones, since frames and times are paired by index; its limits lie halfway
        // between two pictures, out of reach of rounding.
        if (ms <= 3500 || ms >= 8500)
            times.push_back(ms);
    }
    // The noise is for ffmpeg, whose probing warns about a JPEG picture that has no stuffed byte.
    const std::string graph = "color=black:s=160x120:r=10,noise=c0s=40,drawbox=c=white:t=fill:enable='" + kSignal +
                              "',select='not(between(t,3.55,8.45))'";
    // The huge threshold stops the encoder from adding key frames at the flashes, so they fall on
    // every tenth picture alone, as the flag given to VideoPacket claims.
    const std::string encoder =
        codec == CodecId::Jpeg ? "mjpeg -strict unofficial -pix_fmt yuv420p" : "mpeg4 -g 10 -sc_threshold 1000000000";
    const std::vector<Bytes> frames =
        EncodeFrames("-f lavfi -i " + Quoted(graph) + " -fps_mode passthrough -q:v 4 -c:v " + encoder,
                     static_cast<int>(times.size()));
    for (size_t i = 0; i < frames.size(); ++i)
        timeline.emplace(times[i], VideoPacket(codec, frames[i], codec == CodecId::Jpeg || i % 10 == 0, times[i]));
}

void AddSound(Timeline& timeline)
{
    const std::vector<Bytes> frames = AacFrames("aevalsrc='0.5*sin(2*PI*1000*t)*" + kSignal + "':s=16000:d=11", 1);
    // The encoder's first frame lies before the sound.
    for (size_t i = 1; i < frames.size(); ++i) {
        // Frame 1 is at 0 ms. The first one kept is at 512 ms; the gap runs from 1408 ms, the end
        // of the frame at 1344, to the frame at 1792. Both cuts fall where no beep sounds.
        const uint32_t ms = static_cast<uint32_t>(i - 1) * kAacFrameMs;
        if (ms >= 500 && ms < kLengthMs && (ms < 1400 || ms >= 1790))
            timeline.emplace(ms, AudioPacket(CodecId::Aac, kBeepSampleRate, {frames[i]}, ms));
    }
}

} // namespace

std::vector<Packet> FlashAndBeep(CodecId video)
{
    Timeline timeline;
    AddPictures(timeline, video);
    AddSound(timeline);
    std::vector<Packet> packets;
    // A multimap keeps equal keys in the order of insertion, so at 3200 ms the picture comes
    // before the sound.
    for (const auto& [ms, packet] : timeline)
        packets.push_back(packet);
    return packets;
}

uint32_t TimeOf(const Packet& packet)
{
    return (packet.info.seconds - kStreamSeconds) * 1000 + packet.info.milliseconds;
}

std::string OutOfStep(const std::string& path)
{
    constexpr double kTolerance = 0.1;
    const std::vector<double> flashes = FlashTimes(path), beeps = BeepTimes(path);
    // The counts are compared first, because the loop indexes both lists by kFlashSeconds. One
    // flash too many is a failure too.
    bool inStep = flashes.size() == kFlashSeconds.size() && beeps.size() == kFlashSeconds.size();
    for (size_t i = 0; inStep && i < kFlashSeconds.size(); ++i) {
        // The third test is needed: a flash at 0.94 s and a beep at 1.06 s are each near enough to
        // 1 s, but 0.12 s apart.
        inStep = std::abs(flashes[i] - kFlashSeconds[i]) <= kTolerance &&
                 std::abs(beeps[i] - kFlashSeconds[i]) <= kTolerance && std::abs(flashes[i] - beeps[i]) <= kTolerance;
    }
    if (inStep)
        return {};
    // This text is never empty, even if nothing was found, so it cannot be taken for success.
    std::string report = "flashes at";
    for (const double seconds : flashes)
        report += Format(" %.3f", seconds);
    report += ", beeps at";
    for (const double seconds : beeps)
        report += Format(" %.3f", seconds);
    return report;
}

} // namespace korvane::test
