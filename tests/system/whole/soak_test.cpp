// Sixteen recording controls in one process, while their cameras misbehave and controls come and go.
//
// A round gives most cameras a trouble, replaces some controls in the middle of it, and waits until all sixteen show
// and record again. The process is then in the same state as after every other round, so whatever has grown is a leak.
//
// KORVANE_SOAK_MINUTES, which ./dev soak sets, gives the length. Without it this is a short test for a machine that is
// busy with others: it prints the same figures, but holds neither recovery time nor delay to their limits.
#include "foundation/base/text.h"
#include "mediadb/store_reader.h"
#include "support/bench.h"
#include "support/host/gui_objects.h"
#include "support/platform.h"
#include "support/recording/judge.h"
#include "system/whole/resources.h"
#include "system/whole/station.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <future>
#include <thread>

namespace korvane::test {
namespace {

enum class Fate {
    Undisturbed, // one connection for the whole run
    Stays,
    ComesAndGoes,
};

const struct {
    Source source;
    Recorder recorder;
    Fate fate;
} kStations[] = {
    {{Server::K456, eProtHTTP, Video::Mpeg4, Sound::Aac}, Recorder::Mp4, Fate::Stays},
    {{Server::K2, eProtHTTP, Video::Jpeg, Sound::None}, Recorder::Mp4, Fate::Stays},
    {{Server::K3, eProtUDP, Video::H263, Sound::G729}, Recorder::Store, Fate::Stays},
    {{Server::K3, eProtTCP, Video::H263, Sound::G7221}, Recorder::Avi, Fate::Stays},
    {{Server::K456, eProtUDP, Video::Jpeg, Sound::G729}, Recorder::Store, Fate::Stays},
    {{Server::K7, eProtUDP, Video::Mpeg4, Sound::Aac}, Recorder::Mp4, Fate::Stays},
    {{Server::K7, eProtHTTP, Video::Mpeg4, Sound::Aac}, Recorder::Mp4, Fate::Stays},
    {{Server::K7DualStream, eProtTCP, Video::Mpeg4, Sound::Aac}, Recorder::Avi, Fate::Stays},
    {{Server::K2, eProtHTTP, Video::Jpeg, Sound::None}, Recorder::Avi, Fate::ComesAndGoes},
    {{Server::K3, eProtHTTP, Video::H263, Sound::None}, Recorder::Store, Fate::ComesAndGoes},
    {{Server::K3, eProtUDP, Video::H263, Sound::G7221}, Recorder::Store, Fate::ComesAndGoes},
    {{Server::K456, eProtUDP, Video::Mpeg4, Sound::Aac}, Recorder::Mp4, Fate::ComesAndGoes},
    {{Server::K456, eProtHTTP, Video::Jpeg, Sound::Aac}, Recorder::Mp4, Fate::ComesAndGoes},
    {{Server::K7, eProtTCP, Video::Mpeg4, Sound::Aac}, Recorder::Store, Fate::ComesAndGoes},
    {{Server::K7, eProtTCP, Video::Mpeg4, Sound::Aac}, Recorder::Mp4, Fate::Undisturbed},
    {{Server::K456, eProtHTTP, Video::Mpeg4, Sound::G729}, Recorder::Mp4, Fate::Undisturbed},
};

constexpr Trouble kTroubles[] = {Trouble::Restart, Trouble::Stall, Trouble::Garbage, Trouble::Hiccup, Trouble::Damage};
constexpr size_t kShortRunRounds = std::size(kTroubles);
// Shares no factor with the number of troubles, so that a control is replaced in each of them.
constexpr size_t kRoundsOfAVisit = 3;
constexpr size_t kPicturesToWatch = 10;
constexpr auto kRecoveryLimit = kReconnectionWait + 2s;
constexpr auto kHangLimit = 180s;

struct Gauge {
    const char* name;
    double slack; // by how much the end of a run may exceed its beginning
    bool isTime = false;
    std::vector<double> readings{};
};

double Median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values.empty() ? 0 : values[values.size() / 2];
}

// Ends the program when the controls' thread has stopped getting round.
class Watchdog {
public:
    void Feed() { fedAt_ = WallSeconds(); }

private:
    std::atomic<double> fedAt_{WallSeconds()};
    std::jthread thread_{[this](std::stop_token stop) {
        for (; !stop.stop_requested(); std::this_thread::sleep_for(1s)) {
            if (WallSeconds() - fedAt_ > kHangLimit.count()) {
                std::fputs("The soak hangs.\n", stderr);
                TerminateProcess(GetCurrentProcess(), 1);
            }
        }
    }};
};

class Soak : public testing::Test {
protected:
    void SetUp() override
    {
        for (const auto& row : kStations)
            stations_.emplace_back(stations_.size(), row.source, row.recorder, finished_);
        Shows(Picture{6, 6, Bytes(3 * 6 * 6)}, Scene::Bars); // loads the scenes while no control is waiting
        ForAllAtOnce([&](size_t index) { stations_[index].StartCamera(); });
        for (Station& station : stations_)
            station.CreateControl();
        WatchAll();
    }

    bool IsOver() const
    {
        return rounds_ >= kShortRunRounds && (!minutes_ || WallSeconds() - start_ >= 60 * std::atof(minutes_));
    }

    void PlayRound()
    {
        SCOPED_TRACE(Format("round %zu", rounds_ + 1));
        watchdog_.Feed();
        for (Station& station : stations_)
            station.BeginRound();
        ForAllAtOnce([&](size_t index) { stations_[index].Suffer(TroubleOf(index)); }, [&] { ReplaceVisitors(); });
        CheckRecoveries();
        watchdog_.Feed();
        WatchAll();
        InspectFiles();
        ReadGauges();
        ++rounds_;
    }

    void Finish()
    {
        for (Station& station : stations_)
            station.DestroyControl();
        InspectFiles();
        InspectStores();
        std::printf("\n%.1f minutes, %zu rounds, %zu controls replaced; %zu files and %zu records opened\n",
                    (WallSeconds() - start_) / 60, rounds_, replaced_, files_, records_);
        for (const auto& [trouble, seconds] : recoveries_) {
            std::printf("picture after %-10s %4zu times, median %5.2f s, worst %5.2f s, limit %.0f s\n",
                        NameOf(trouble), seconds.size(), Median(seconds), std::ranges::max(seconds), LimitOf(trouble));
        }
        EXPECT_GE(files_, rounds_);
        EXPECT_GE(records_, rounds_);
        for (const Gauge& gauge : gauges_)
            CheckFlat(gauge);
    }

private:
    void ForAllAtOnce(
        const std::function<void(size_t)>& work, const std::function<void()>& meanwhile = [] {})
    {
        std::vector<std::future<void>> jobs;
        for (size_t index = 0; index < stations_.size(); ++index)
            jobs.push_back(std::async(std::launch::async, work, index));
        meanwhile();
        Beside([&] { std::ranges::for_each(jobs, &std::future<void>::get); });
    }

    Trouble TroubleOf(size_t index) const
    {
        const bool spared = kStations[index].fate == Fate::Undisturbed;
        return spared ? Trouble::None : kTroubles[(index + rounds_) % std::size(kTroubles)];
    }

    // Damage can leave a connection, or an attempt to make one, waiting for the rest of a message whose length or end
    // was damaged: the control cannot tell it from a slow camera before the time-out.
    static double LimitOf(Trouble trouble)
    {
        return (kRecoveryLimit + (trouble == Trouble::Damage ? kSilenceTimeout : 0s)).count();
    }

    void ReplaceVisitors()
    {
        for (size_t index = 0; index < stations_.size(); ++index) {
            if (kStations[index].fate != Fate::ComesAndGoes || (index + rounds_) % kRoundsOfAVisit != 0)
                continue;
            PumpFor(500ms);
            stations_[index].DestroyControl();
            stations_[index].CreateControl();
            ++replaced_;
        }
    }

    void CheckRecoveries()
    {
        PumpUntil([&] { return std::ranges::all_of(stations_, [](auto& each) { return !!each.RecoverySeconds(); }); });
        for (size_t index = 0; index < stations_.size(); ++index) {
            Station& station = stations_[index];
            const Trouble trouble = TroubleOf(index);
            SCOPED_TRACE(NameOf(trouble));
            const std::optional<double> seconds = station.RecoverySeconds();
            EXPECT_TRUE(seconds) << "no picture: " << station.Story();
            if (seconds)
                recoveries_[trouble].push_back(*seconds);
            // Each one named, so that a run tells which streams and troubles were slow, within their limits or not.
            if (seconds > kRecoveryLimit.count())
                std::printf("picture only %.2f s after %s: %s\n", *seconds, NameOf(trouble), station.Story().c_str());
            if (!minutes_)
                continue;
            EXPECT_LE(seconds.value_or(0), LimitOf(trouble)) << station.Story();
            EXPECT_FALSE(trouble == Trouble::None && station.WasInterrupted()) << station.Story();
        }
    }

    // Twice, so that the delays are those of streams that have settled.
    void WatchAll()
    {
        const auto isMoving = [](Station& station) { return station.Delays().size() >= kPicturesToWatch; };
        for (int turn = 0; turn < 2; ++turn) {
            std::ranges::for_each(stations_, &Station::BeginWatching);
            if (!PumpUntil([&] { return std::ranges::all_of(stations_, isMoving); }))
                break;
        }
        delays_.clear();
        for (Station& station : stations_)
            delays_.push_back(Median(station.Delays()));
        for (size_t index = 0; index < stations_.size(); ++index) {
            Station& station = stations_[index];
            SCOPED_TRACE(NameOf(TroubleOf(index)));
            EXPECT_TRUE(isMoving(station) && station.ShowsItsScene()) << station.Story();
            EXPECT_TRUE(station.IsRecording()) << station.Story();
        }
    }

    // Files that hold garbage do not decode cleanly, but they must open, and give every picture that they list.
    void InspectFiles()
    {
        std::vector<Recording> recordings;
        for (Recording& recording : std::exchange(finished_, {}))
            (recording.recorder == Recorder::Store ? stores_ : recordings).push_back(std::move(recording));
        Beside([&] {
            for (const Recording& recording : recordings) {
                for (const std::string& file : FilesIn(recording.folder))
                    InspectFile(file, recording.recorder);
            }
        });
    }

    void InspectFile(const std::string& file, Recorder recorder)
    {
        watchdog_.Feed();
        ++files_;
        StreamFacts video;
        EXPECT_NO_THROW(video = VideoFacts(file)) << file;
        // An AVI file also lists the empty frames with which it keeps time, and holds sound alone when the connection
        // ended before a key frame came.
        const bool whole = recorder == Recorder::Avi ? video.packets > 0 || AudioFacts(file).packets > 0
                                                     : video.packets > 0 && video.packets == video.frames;
        EXPECT_TRUE(whole) << file << " gives " << video.packets << " of " << video.frames << " pictures";
        if (whole)
            std::remove(file.c_str());
    }

    // Last of all, because the reader holds a whole store in this process's memory.
    void InspectStores()
    {
        for (const Recording& store : stores_) {
            watchdog_.Feed();
            EXPECT_NO_THROW(records_ += ReadLocation(store.folder, "camera").records.size()) << store.folder;
        }
    }

    void ReadGauges()
    {
        const auto slowest = std::ranges::max_element(delays_);
        const double readings[] = {1.0 * ThreadCount(), 1.0 * HandleCount(), 1.0 * GdiObjectCount(),
                                   1.0 * WindowCount(), HeapMegabytes(),     CommittedMegabytes(),
                                   ResidentMegabytes(), Median(delays_),     *slowest};
        static_assert(std::size(readings) == std::extent_v<decltype(gauges_)>);
        std::printf("%5.1f min", (WallSeconds() - start_) / 60);
        for (size_t index = 0; index < std::size(gauges_); ++index) {
            gauges_[index].readings.push_back(readings[index]);
            std::printf(" | %s %.4g", gauges_[index].name, readings[index]);
        }
        std::printf(" (%s)\n", stations_[slowest - delays_.begin()].Name().c_str());
        std::fflush(stdout);
    }

    // The first round fills caches and pools. Of the others, the first third is set against the last.
    void CheckFlat(const Gauge& gauge) const
    {
        const std::vector<double>& all = gauge.readings;
        const size_t third = (all.size() + 1) / 3;
        const double early = Median({all.begin() + 1, all.begin() + 1 + third});
        const double late = Median({all.end() - third, all.end()});
        std::printf("%-16s early %8.1f, late %8.1f, may grow by %g\n", gauge.name, early, late, gauge.slack);
        EXPECT_TRUE(late <= early + gauge.slack || (gauge.isTime && !minutes_)) << gauge.name << " grows";
    }

    const char* const minutes_ = std::getenv("KORVANE_SOAK_MINUTES");
    const double start_ = WallSeconds();
    Watchdog watchdog_;
    std::vector<Recording> finished_, stores_;
    std::deque<Station> stations_;
    size_t rounds_ = 0, replaced_ = 0, files_ = 0, records_ = 0;
    std::map<Trouble, std::vector<double>> recoveries_;
    std::vector<double> delays_; // each station's median in the last round

    // A round has about ten reconnections, so one object lost in each exceeds the slack even in a short run.
    Gauge gauges_[9] = {{"threads", 4},      {"handles", 12},         {"GDI objects", 8},
                        {"windows", 0},      {"heap MB", 3},          {"committed MB", 24},
                        {"resident MB", 24}, {"delay ms", 100, true}, {"worst delay ms", 300, true}};
};

TEST_F(Soak, SixteenControlsOutliveTheirCamerasTroubles)
{
    while (!IsOver())
        PlayRound();
    Finish();
}

} // namespace
} // namespace korvane::test
