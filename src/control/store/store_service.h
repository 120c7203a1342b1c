// The control's use of the media store, free of COM and windows: the open database and location, the hand-over of
// frames, the disk monitor, whose thread runs while a location is open, and the repair thread.
//
// The host's methods come from one thread, frames from any. One lock guards the handles, the recorder and the flags.
// The only store call made without it is the monitor's walk over the files; nothing is fed meanwhile, and whoever
// needs the location calls the walk off and waits for it, which is safe because the walk ends without the lock.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <variant>

#include "foundation/os/os.h"
#include "mediadb/media_db.h"

namespace korvane {

// The host's properties. Call StoreService::ApplySettings after changing one of the last four.
struct StoreSettings {
    std::atomic<long> indexSize{500};
    std::atomic<long> maxFileSize{1500000};
    std::atomic<long> maxLocationKb{1048576};
    std::atomic<bool> circular{true};
    std::atomic<long> preEventSeconds{5};
    std::atomic<long> postEventSeconds{5};
    std::atomic<long> eventTypes{0x2200007}; // motion in any window, and both edges of input 1
};

// A circular location that has reached its maximum shrinks to this much below it.
inline constexpr long kCircularSlackKb = 3072;

// What the host's methods answer.
enum class StoreOutcome : long {
    Done = 0,
    BadPath = 1101,
    CannotOpenDatabase = 1102,
    CannotCreateDatabase = 1103,
    NoDatabase = 1104,
    CannotOpenLocation = 1105,
    CannotCreateLocation = 1106,
    LocationUnusable = 1107,
    NoLocation = 1110,
    NothingToRepair = 1117,
    RepairRunning = 1118,
    LocationIsOpen = 1119,
    DatabaseIsOpen = 1120,
    CannotStartThread = 1307,
};

// What the service tells its owner: one struct for each piece of news.
namespace store_news {
struct RecordStarted {};
// As asked, or because of `failure`.
struct RecordStopped {
    Result failure = kOk;
};
// The location has reached its maximum and may not lose records: nothing is kept until it has room again.
struct SizeLimited {};
// Nothing is kept until the location has been repaired.
struct NeedsRepair {
    Result failure = kOk;
};
struct RepairDone {
    bool wholeDatabase = false;
    Result result = kOk;
};
} // namespace store_news

using StoreNews = std::variant<store_news::RecordStarted, store_news::RecordStopped, store_news::SizeLimited,
                               store_news::NeedsRepair, store_news::RepairDone>;

class StoreService {
public:
    // Both are called on any thread, possibly under the lock, and must not wait or call back.
    struct Owner {
        std::function<void(const StoreNews& news)> tell;
        std::function<bool()> isConnected;
        uint32_t monitorPeriodMs = 3000;
    };

    StoreService(const StoreSettings& settings, Owner owner);
    // Aborts a repair, and closes the record.
    ~StoreService();

    StoreOutcome SetDatabasePath(std::wstring_view path, bool create);
    StoreOutcome SetLocation(std::wstring_view name, bool create, bool fourInputs);
    StoreOutcome Start(RecordType type, bool onEvents, bool fourInputs);
    void Stop();
    StoreOutcome RepairLocation(std::wstring_view name);
    StoreOutcome RepairDatabase(std::wstring_view path);
    void ApplySettings();
    // The location watches the inputs that it was opened with, so a recording starts again.
    void ChangeInputCount(bool fourInputs);

    void Feed(const MediaFrame& frame);
    void OnStreamEnd();

    std::wstring DatabasePath() const;
    std::wstring LocationName() const;
    // These two never wait.
    bool IsSetUp() const { return setUp_; }
    bool IsRecording() const { return recording_; }

private:
    // What the host has chosen. It outlasts the handles, which Stop closes.
    enum class Stage { Nothing, Database, Location };

    StoreOutcome OpenLocation(const std::string& name, bool create, bool fourInputs, HMediaDBLocation& location) const;
    bool Attach(bool fourInputs);
    void CloseLocation();
    void CloseDatabase();
    void StopWalk();
    void Direct(RecordType type, bool onEvents);
    void Publish();
    void TellStopped(Result failure);
    void Report(Result failure);
    StoreOutcome StartRepair(bool wholeDatabase, std::function<Result()> repair, std::string damagedKey);

    // store_monitor.cpp
    void Monitor();
    // True when the monitor has no location to hold, and has ended its run.
    bool MayMonitorEnd();
    void CheckDisk();
    bool Measure(std::unique_lock<CritSec>& held, uint64_t& kilobytes);
    void SetFull(bool full);

    const StoreSettings& settings_;
    const Owner owner_;

    mutable CritSec lock_;
    Stage stage_ = Stage::Nothing;
    std::wstring databasePath_;
    std::wstring locationName_;
    std::string root_; // the same two in ANSI
    std::string name_;
    uint32_t closings_ = 0; // tells the monitor that the location it let go of is gone
    TMediaDBRecorder recorder_;
    RecordType type_ = RecordType::None; // as last asked for; the recorder follows at a key frame
    bool onEvents_ = false;
    bool sizeKnown_ = false;
    bool full_ = false;
    bool fed_ = false; // since the monitor last looked
    bool needsRepair_ = false;
    bool failureReported_ = false;
    bool gone_ = false;             // the location's folder was removed
    bool told_ = false;             // the owner heard that a record started, and not yet that it ended
    std::set<std::string> damaged_; // folders of locations whose damage an open may not notice
    bool repairRunning_ = false;
    bool monitorOn_ = false; // started, and not yet decided to end

    std::atomic<bool> setUp_{false};
    std::atomic<bool> recording_{false};
    std::atomic<bool> abortWalk_{false};
    std::atomic<bool> ending_{false};
    Event walkOver_{Event::Mode::ManualReset, true};
    Event wakeMonitor_;
    Thread monitor_;
    Thread repair_;
    // Last, so that they close, the location before its database, once the threads above have ended.
    MediaDbOwner database_;
    MediaDbLocationOwner location_;
};

} // namespace korvane
