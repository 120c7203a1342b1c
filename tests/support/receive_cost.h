// For the benchmarks of the maker's own channels: what the stream manager spends on 20 Mbit/s from a camera that sends
// kCostFrames frames and then stays silent. It counts allocations, so one file of a program alone may include it.
#pragma once

#include "foundation/os/thread.h"
#include "foundation/socket/socket.h"
#include "streaming/manager/stream_manager.h"
#include "support/bench.h"
#include "support/count_allocations.h"

namespace korvane::test {

// Measures one connection from start to end inside the constructor of ReceiveCost, after which
// Report prints the figures. The callbacks count frames, losses and allocations, and set done_ at
// the last frame or when the stream closes; the constructor then reads the CPU clock and watches
// the silence. ReadUntilSilence is the yardstick, whose CPU time the caller measures and hands to
// Report. At 25 frames a second, a frame is 100,000 bytes and the run is 150 frames, or 6 s.
inline constexpr int kCostFps = 25;
inline constexpr int kCostFrames = 6 * kCostFps;
inline constexpr size_t kCostFrameSize = 20'000'000 / 8 / kCostFps;
inline constexpr uint32_t kCostSilenceMs = 2000;

struct ReceiveCost {
    // Connects with the port, protocol, media and model of `param`.
    explicit ReceiveCost(TStreamMgrConnParam param)
    {
        // The callbacks get this object while it is still being constructed, which works because
        // the members are initialized before the body runs.
        param.statusContext = param.frameContext = this;
        param.host = "127.0.0.1";
        param.flags = kConnParamPort | kConnParamProtocolAndMedia | kConnParamStatusContext | kConnParamFrameContext;
        HStreamMgr manager = nullptr;
        HStreamMgrConn connection = nullptr;
        IgnoreResult(StreamMgr_RegisterModules());
        IgnoreResult(StreamMgr_Create(&manager, 1, OnStatus, OnFrame,
                                      (CodecId::Jpeg | CodecId::H263 | CodecId::G729A).Wire(), 0, kStreamMgrVersion));
        IgnoreResult(StreamMgr_CreateConnection(manager, &connection));
        IgnoreResult(StreamMgr_SetConnectionParam(connection, &param, 0, 0));
        // Without the test, a connection that was refused at once could leave the wait without
        // anyone to end it.
        if (StreamMgr_Connect(connection) == kOk)
            done_.Wait();
        const double end = CpuSeconds();
        // Until here cpuSeconds_ held the clock's reading at the first frame, so connecting is not
        // counted.
        cpuSeconds_ = end - cpuSeconds_;
        OSThread_Sleep(kCostSilenceMs);
        idleCpuSeconds_ = CpuSeconds() - end;
        IgnoreResult(StreamMgr_Release(&manager));
    }

    void Report(const std::string& what, double bareCpuSeconds) const
    {
        // The clock was first read when frame 1 had already arrived, so the time covers 149
        // frames; the bare loop's time is spread over all 150.
        ReportFigure(what + ", CPU time a frame at 20 Mbit/s", "us", cpuSeconds_ * 1e6 / (kCostFrames - 1),
                     "bare receive loop", bareCpuSeconds * 1e6 / kCostFrames);
        // Lost packets and missing frames are added up: 2 lost packets and 149 frames give 3.
        ReportFigure(what + ", lost packets and frames", "in all", losses_ + kCostFrames - frames_);
        ReportFigure(what + ", allocations once running", "in all", static_cast<double>(allocations_));
        // Seconds over a span in milliseconds: 0.004 s in 2000 ms gives 2 ms/s.
        ReportFigure(what + ", CPU time in silence", "ms/s", idleCpuSeconds_ * 1e6 / kCostSilenceMs);
    }

private:
    static Result OnStatus(void* context, const StreamMgrStatus& status)
    {
        auto& cost = *static_cast<ReceiveCost*>(context);
        // Losses are added up over all such reports, and do not end the run.
        if (const auto* error = std::get_if<stream_status::ParserError>(&status))
            cost.losses_ += static_cast<int>(error->lostPackets);
        if (std::holds_alternative<stream_status::Closed>(status))
            cost.done_.Set();
        return kOk;
    }

    static Result OnFrame(void* context, const TStreamMgrFrame* frame)
    {
        constexpr int kWarmUpFrames = 10;
        auto& cost = *static_cast<ReceiveCost*>(context);
        // Sound is left out, or it would bring the count to kCostFrames too early.
        if (IsAudioCodec(frame->header.codec))
            return kOk;
        if (++cost.frames_ == 1)
            cost.cpuSeconds_ = CpuSeconds();
        // Run twice, this line gives a difference: frame 10 stores the count so far, and frame 150
        // subtracts that from the new count. Allocations of the first frames, while buffers still
        // grow, thus stay out.
        if (cost.frames_ == kWarmUpFrames || cost.frames_ == kCostFrames)
            cost.allocations_ = allocations - cost.allocations_;
        if (cost.frames_ == kCostFrames)
            cost.done_.Set();
        return kOk;
    }

    double cpuSeconds_ = 0;
    double idleCpuSeconds_ = 0;
    size_t allocations_ = 0;
    int frames_ = 0;
    std::atomic<int> losses_ = 0;
    Event done_;
};

// The bare receive loop: reads and forgets until the socket falls silent.
inline void ReadUntilSilence(const Socket& socket)
{
    std::vector<uint8_t> room(64 * 1024);
    // Ends once nothing has come for kCostSilenceMs. The inner loop empties the socket before the
    // next wait, and overwrites the same room each time.
    while (socket.WaitReadable(kCostSilenceMs) == WaitStatus::Ready) {
        while (socket.Receive(room).Ok()) {
        }
    }
}

} // namespace korvane::test
