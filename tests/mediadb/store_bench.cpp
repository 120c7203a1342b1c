#include <algorithm>
#include <filesystem>

#include "foundation/file/file.h"
#include "mediadb/test_store.h"
#include "support/bench.h"

namespace korvane::test {
namespace {

constexpr uint32_t kRecordBytes = 1500000; // the control's default
constexpr uint32_t kFramesPerSecond = 25;

// One second of a camera: a key frame and smaller ones, 500 KB together.
class Camera {
public:
    Camera()
    {
        for (uint32_t i = 0; i < kFramesPerSecond; ++i)
            packets_.push_back(MakeFrame({.key = i == 0, .size = i == 0 ? 70000u : 18000u}));
        for (const std::string& packet : packets_)
            frames_.push_back(Parsed(packet));
    }

    template <typename Sink>
    void Send(uint32_t seconds, Sink sink)
    {
        for (; seconds > 0; --seconds) {
            for (TDataPacketInfo& frame : frames_) {
                ++frame.seconds;
                sink(frame);
            }
        }
    }

private:
    std::vector<std::string> packets_;
    std::vector<TDataPacketInfo> frames_;
};

template <typename Work>
double Seconds(Work work)
{
    const double start = WallSeconds();
    work();
    return WallSeconds() - start;
}

double Median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

void Recording()
{
    constexpr uint32_t kSeconds = 400;
    constexpr double kMegabytes = kSeconds * 0.502;
    Camera camera;
    std::vector<double> ours, plain;
    const double memoryBefore = ResidentMegabytes();
    double memory = 0;
    for (int round = 0; round < 5; ++round) {
        TMediaDBRecorder recorder;
        TestStore store;
        store.param.dwMaxFileSize = kRecordBytes;
        store.param.dwPreEventTime = 20;
        IgnoreResult(MediaDB_AttachRecorder(store.Create().location, &recorder, kMediaDBRecorderSize));
        TMediaDBRecordResult result;
        const auto record = [&](const TDataPacketInfo& frame) {
            IgnoreResult(MediaDB_RecordFrame(store.location, MediaFrameOf(frame), &result));
        };
        camera.Send(20, record);
        recorder.RequestStart(RecordKind::Continuous);
        ours.push_back(Seconds([&] { camera.Send(kSeconds, record); }));
        memory = std::max(memory, ResidentMegabytes() - memoryBefore);
        IgnoreResult(store.Close());
        std::filesystem::remove_all("db");

        File file;
        (void)file.Open("plain", FileMode::CreateNew);
        plain.push_back(Seconds(
            [&] { camera.Send(kSeconds, [&](const TDataPacketInfo& frame) { (void)file.Write(frame.Bytes()); }); }));
        file.Close();
        RemoveFile("plain");
    }
    ReportFigure("continuous recording", "MB/s", kMegabytes / Median(ours), "plain writes", kMegabytes / Median(plain));
    ReportFigure("memory while recording", "MB", memory, "pre-event buffer + 4", 6 + 4);
}

struct Costs {
    double close, erase;
};

// The records that are closed and deleted have their real size; those that only fill the index are tiny.
Costs CostsWith(uint32_t records)
{
    constexpr uint32_t kRounds = 31;
    Camera camera;
    TestStore store;
    store.param.dwMaxFileSize = 2 * kRecordBytes;
    store.Create();
    const auto fill = [&] {
        camera.Send(3, [&](const TDataPacketInfo& frame) {
            IgnoreResult(MediaDB_WriteFrame(store.location, MediaFrameOf(frame)));
        });
    };
    for (uint32_t i = 0; i < records - 1; ++i) {
        if (i < kRounds)
            fill();
        else
            camera.Send(1, [&](const TDataPacketInfo& frame) {
                if (frame.frameType == kKeyFrame)
                    IgnoreResult(store.Write({.ms = (frame.seconds - kNoon) * 1000, .size = 1}));
            });
        IgnoreResult(MediaDB_EndRecord(store.location));
    }
    std::vector<double> closes, erasures;
    for (uint32_t i = 0; i < kRounds; ++i) {
        fill();
        closes.push_back(Seconds([&] { IgnoreResult(MediaDB_EndRecord(store.location)); }));
        erasures.push_back(Seconds([&] { IgnoreResult(store.Delete()); }));
    }
    IgnoreResult(store.Close());
    std::filesystem::remove_all("db");
    return {Median(closes) * 1e6, Median(erasures) * 1e6};
}

} // namespace
} // namespace korvane::test

int main()
{
    using namespace korvane::test;
    korvane::IgnoreResult(korvane::MediaDB_SetHierarchyType(1));
    Recording();
    const Costs few = CostsWith(100), many = CostsWith(10000);
    ReportFigure("closing a record, of 10000", "us", many.close, "of 100", few.close);
    ReportFigure("deleting the oldest, of 10000", "us", many.erase, "of 100", few.erase);
}
