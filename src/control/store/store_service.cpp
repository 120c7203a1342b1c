/*
 * Turns the host's choice of database, location and recording into calls on the media store. The
 * setters open a place and remember it, Start directs the recorder attached to it, Feed hands over
 * frames, and Report and Publish turn the results into news for the owner. Stop closes the handles
 * but keeps the stage and the names, from which Start opens them again. Methods that hold the lock
 * call others that take it, so the lock must allow re-entry by its own thread.
 */
#include "control/store/store_service.h"

#include <utility>

#include "foundation/base/text.h"
#include "foundation/file/file.h"
#include "foundation/file/full_path.h"

namespace korvane {
namespace {

constexpr size_t kMaxPathBytes = 259;
constexpr uint32_t kRepairPriority = 112; // below normal
constexpr uint32_t kRepairFlag = 1;

// Refuses a path rather than shortening it: 259 bytes pass, while 260 bytes, an empty path or one
// without an exact ANSI form give nullopt.
std::optional<std::string> AnsiPath(std::wstring_view path)
{
    std::optional<std::string> ansi = ExactAnsiPath(path);
    return ansi && !ansi->empty() && ansi->size() <= kMaxPathBytes ? ansi : std::nullopt;
}

// A relative path is pinned to the present folder, unless that folder has no ANSI name.
std::optional<std::string> AnsiRoot(std::wstring_view path)
{
    const std::optional<std::string> given = AnsiPath(path);
    const std::optional<std::string> full = given ? AnsiPath(FullPath(std::wstring{path})) : std::nullopt;
    return full ? full : given;
}

std::optional<std::string> AnsiName(std::wstring_view name)
{
    std::optional<std::string> ansi = AnsiPath(name);
    return ansi && IsValidFileName(*ansi) ? ansi : std::nullopt;
}

// Windows folder names ignore case, so the key is in lower case: "Cam1" and "CAM1" under one root
// give the same entry in damaged_.
std::string FolderKey(const std::string& root, const std::string& name)
{
    std::string key = JoinPath(root, name);
    std::ranges::transform(key, key.begin(), ToLower);
    return key;
}

HMediaDB OpenDatabase(const std::string& path, uint32_t flags)
{
    const TMediaDBOpenParam param{path.c_str()};
    HMediaDB database = nullptr;
    // A database that does not open stays null, which the callers check.
    IgnoreResult(MediaDB_OpenDatabase(&database, &param, flags));
    return database;
}

// A plain cast would turn -1 into 4294967295 seconds; here it becomes 0.
uint32_t NotNegative(long value)
{
    return static_cast<uint32_t>(std::max(value, 0L));
}

// Low, high, rising and falling have four bits each, one for each input.
uint32_t InputConditionsOf(uint32_t eventTypes)
{
    uint32_t conditions = 0;
    int position = 0;
    // The groups are not adjacent in the event types, so they are packed one after the other.
    // 0x2200007 has bits 21 and 25 set: rising gives 1 << 8, falling 1 << 12, together 0x1100.
    for (const int firstBit : {8, 16, 21, 25}) {
        conditions |= (eventTypes >> firstBit & 0xF) << position;
        position += 4;
    }
    return conditions;
}

} // namespace

// The settings are held by reference: they must outlive the service, and later changes to them are
// seen here.
StoreService::StoreService(const StoreSettings& settings, Owner owner) : settings_(settings), owner_(std::move(owner))
{}

StoreService::~StoreService()
{
    // Set before anything is waited for: the monitor's loop, the recorder and a running repair all
    // watch this flag, and Measure starts no new walk once it is set.
    ending_ = true;
    {
        const Lock guard{lock_};
        StopWalk();
    }
    // The lock is released by now, since both threads take it on their way out and a join under it
    // would hang. The wake-up spares the wait for the rest of the monitor's period.
    wakeMonitor_.Set();
    monitor_.Join();
    repair_.Join();
}

std::wstring StoreService::DatabasePath() const
{
    const Lock guard{lock_};
    return databasePath_;
}

std::wstring StoreService::LocationName() const
{
    const Lock guard{lock_};
    return locationName_;
}

// The new database is opened before the present one closes, so a bad path or a failed open changes
// nothing.
StoreOutcome StoreService::SetDatabasePath(std::wstring_view path, bool create)
{
    const Lock guard{lock_};
    if (repairRunning_)
        return StoreOutcome::RepairRunning;
    std::optional<std::string> root = AnsiRoot(path);
    if (!root || (create ? MakeFolders(*root) != FileStatus::Ok : !FolderExists(*root)))
        return StoreOutcome::BadPath;
    // This copy can run out of memory, so it is made before there is a raw handle to lose.
    std::wstring text{path};
    // Even with create, an existing database is tried first and kept if it opens.
    HMediaDB database = OpenDatabase(*root, kMdbOpenExisting);
    if (!database && create)
        database = OpenDatabase(*root, kMdbCreate);
    if (!database)
        return create ? StoreOutcome::CannotCreateDatabase : StoreOutcome::CannotOpenDatabase;

    // Closing can report damage, which is filed under root_ and name_, so these may change only
    // afterwards.
    CloseDatabase();
    database_.reset(database);
    root_ = std::move(*root);
    databasePath_ = std::move(text);
    locationName_.clear();
    // The location has to be chosen anew, even if the path is the same as before.
    stage_ = Stage::Database;
    return StoreOutcome::Done;
}

StoreOutcome StoreService::OpenLocation(const std::string& name, bool create, bool fourInputs,
                                        HMediaDBLocation& location) const
{
    // The last field is a mask of inputs: 0xF for four, 1 for the first alone.
    const TMediaDBLocationParam param{name.c_str(), static_cast<uint32_t>(settings_.maxFileSize),
                                      static_cast<uint32_t>(settings_.indexSize),
                                      NotNegative(settings_.preEventSeconds), fourInputs ? 0xFu : 1u};
    const Result opened = MediaDB_OpenLocation(database_.get(), &param, &location);
    if (opened == kOk)
        return StoreOutcome::Done;
    if (!create)
        return StoreOutcome::CannotOpenLocation;
    // Only these three errors lead on to creating. After another one, such as damage, creation is
    // not tried.
    if (opened != kMdbErrNotFound && opened != kMdbErrOpen && opened != kMdbErrNoLocation)
        return StoreOutcome::LocationUnusable;
    return MediaDB_CreateLocation(database_.get(), &param, &location) == kOk ? StoreOutcome::Done
                                                                             : StoreOutcome::CannotCreateLocation;
}

StoreOutcome StoreService::SetLocation(std::wstring_view name, bool create, bool fourInputs)
{
    if (name.empty())
        return StoreOutcome::Done;
    const Lock guard{lock_};
    // Before a database has been chosen the answer is NoDatabase, even while a repair runs.
    if (stage_ != Stage::Nothing && repairRunning_)
        return StoreOutcome::RepairRunning;
    if (!database_)
        return StoreOutcome::NoDatabase;
    std::optional<std::string> ansi = AnsiName(name);
    if (!ansi)
        return StoreOutcome::CannotOpenLocation;

    // A trial comes first, so that a failure leaves the present recording alone. Its handle cannot be kept: it is
    // read-only when the present location is the same.
    MediaDbLocationOwner trial;
    if (const StoreOutcome outcome = OpenLocation(*ansi, create, fourInputs, *trial.put());
        outcome != StoreOutcome::Done)
        return outcome;
    trial.reset(); // before the present location closes, which may be the same
    CloseLocation();
    name_ = std::move(*ansi);
    const bool attached = Attach(fourInputs);
    // On failure the host reads an empty name and Start answers NoLocation until a location is set
    // again.
    locationName_ = attached ? name : std::wstring_view{};
    stage_ = attached ? Stage::Location : Stage::Database;
    return attached ? StoreOutcome::Done : StoreOutcome::LocationUnusable;
}

// Needs the lock and an empty location_. After Stop the database is closed too, so it is opened
// again from root_.
bool StoreService::Attach(bool fourInputs)
{
    if (!database_)
        database_.reset(OpenDatabase(root_, kMdbOpenExisting));
    if (!database_ || OpenLocation(name_, false, fourInputs, *location_.put()) != StoreOutcome::Done)
        return false;
    // Attaching to a location that is open cannot fail.
    IgnoreResult(MediaDB_AttachRecorder(location_.get(), &recorder_, kMediaDBRecorderSize));
    // CloseLocation replaces the recorder with a fresh one, so the abort flag and the settings are
    // given again at each attach.
    recorder_.SetAbortFlag(&ending_);
    ApplySettings();
    return true;
}

// Needs the lock: Measure resets walkOver_ under it, so an event found set means that no walk is
// running, and none can begin before the lock is released.
void StoreService::StopWalk()
{
    if (walkOver_.IsSet())
        return;
    abortWalk_ = true;
    walkOver_.Wait();
    // Cleared only after the wait. Sooner, the walk could miss it; left set, it would abort the
    // next walk at once.
    abortWalk_ = false;
    // The aborted walk left the size unknown, and Feed drops frames until it is known, so the
    // monitor is sent to measure again without delay.
    wakeMonitor_.Set();
}

void StoreService::CloseLocation()
{
    StopWalk();
    if (location_)
        Report(MediaDB_CloseLocation(location_.release()));
    // The monitor compares this count with its copy after retaking the lock. A handle could not
    // serve for that, as a new location might get the same value.
    ++closings_;
    recorder_ = {};
    type_ = RecordType::None;
    // What the close just reported is cleared here as well; damage is still remembered in
    // damaged_.
    sizeKnown_ = full_ = fed_ = needsRepair_ = failureReported_ = gone_ = false;
    Publish();
}

void StoreService::CloseDatabase()
{
    CloseLocation();
    database_.reset();
}

// Without an open location nothing is passed on, and the next Attach does it. The default event
// types 0x2200007 give motion bits 7 and input conditions 0x1100.
void StoreService::ApplySettings()
{
    constexpr uint32_t kMotionBits = 7;
    const Lock guard{lock_};
    if (!location_)
        return;
    // Settings the location refuses keep the ones they had.
    IgnoreResult(MediaDB_SetPreEventTime(location_.get(), NotNegative(settings_.preEventSeconds)));
    IgnoreResult(MediaDB_SetCircularMode(location_.get(), settings_.circular));
    recorder_.SetPostEventTime(static_cast<uint32_t>(settings_.postEventSeconds));
    const auto eventTypes = static_cast<uint32_t>(settings_.eventTypes);
    const uint32_t conditions = InputConditionsOf(eventTypes);
    recorder_.SetMotion((eventTypes & kMotionBits) != 0, eventTypes & kMotionBits);
    recorder_.EnableInputs(conditions != 0);
    recorder_.SetInputConditions(conditions);
}

StoreOutcome StoreService::Start(RecordType type, bool onEvents, bool fourInputs)
{
    const Lock guard{lock_};
    // After Stop the stage is still Location, so the location is opened again here.
    if (stage_ != Stage::Location || (!location_ && !Attach(fourInputs)))
        return StoreOutcome::NoLocation;
    if (!monitorOn_) {
        // The last run has decided to end, under the lock, and is about to return without taking it.
        monitor_.Join();
        monitorOn_ = monitor_.Start([this] { Monitor(); });
        if (!monitorOn_)
            return StoreOutcome::CannotStartThread;
    }
    StopWalk();
    ApplySettings();
    // Any other type, None included, becomes VideoAndAudio. So type_ is not None after a start,
    // which is how Publish knows that recording is set up.
    Direct(type == RecordType::Video || type == RecordType::Audio ? type : RecordType::VideoAndAudio, onEvents);
    Publish();

    uint64_t size = 0;
    // Asks for the cached size alone, as a walk over the files would hold up the host under the
    // lock. If there is none, Feed drops frames until the monitor has measured.
    sizeKnown_ = MediaDB_GetLocationSize(location_.get(), &size, nullptr, kMdbCachedSizeOnly) == kOk;
    wakeMonitor_.Set();
    return StoreOutcome::Done;
}

// Takes the recorder from what it does to what the host asks for, without a gap in a running record.
void StoreService::Direct(RecordType type, bool onEvents)
{
    if (recorder_.Kind() == RecordKind::None && !recorder_.IsRecordOpen()) {
        recorder_.SetRecordType(type);
        if (onEvents)
            Report(recorder_.Stop());
    } else if (onEvents) {
        // type_ and onEvents_ still hold the previous request, so asking again for the same event
        // recording restarts nothing. They are updated at the end for this reason.
        if (!onEvents_ || type != type_)
            recorder_.Restart(RecordKind::Event, type);
    } else if (recorder_.Type() == type) {
        recorder_.KeepRecording();
    } else {
        recorder_.Restart(RecordKind::Continuous, type);
    }
    if (onEvents)
        recorder_.ArmEvents(true);
    else
        recorder_.RequestStart(RecordKind::Continuous);
    type_ = type;
    onEvents_ = onEvents;
}

// stage_, root_, name_ and onEvents_ survive, while type_ becomes None. A record the host heard
// begin is told as ended when the location closes.
void StoreService::Stop()
{
    const Lock guard{lock_};
    StopWalk();
    Report(recorder_.Stop());
    CloseDatabase();
}

void StoreService::ChangeInputCount(bool fourInputs)
{
    const Lock guard{lock_};
    // The type is copied first because Stop resets type_.
    if (const RecordType type = type_; type != RecordType::None) {
        Stop();
        if (Start(type, onEvents_, fourInputs) != StoreOutcome::Done)
            owner_.tell(store_news::RecordStopped{kMdbErrNoLocation});
    } else if (location_) {
        // The next start opens it again.
        CloseLocation();
    }
}

void StoreService::Feed(const MediaFrame& frame)
{
    // Read without the lock, so that frames arriving while nothing is set up do not wait.
    if (!setUp_)
        return;
    const Lock guard{lock_};
    // Set before the checks below, so that the monitor sees frames coming even while a full
    // location drops them, and makes room.
    fed_ = true;
    if (!location_ || !sizeKnown_ || needsRepair_ || full_ || gone_)
        return;
    TMediaDBRecordResult result;
    const Result code = MediaDB_RecordFrame(location_.get(), frame, &result);
    // told_ pairs the news: a second Started while a record is already told stays silent, and so
    // does an Ended that the host heard no start for.
    if (result.dwRecordEvent == RecordEvent::Started && !std::exchange(told_, true))
        owner_.tell(store_news::RecordStarted{});
    else if (result.dwRecordEvent == RecordEvent::Ended && told_)
        TellStopped(kOk);
    // A written frame ends a run of failures. Two failures in a row are told once; after a written
    // frame the next one is told again.
    failureReported_ &= !result.bFrameWritten;
    Report(code);
    Publish();
}

void StoreService::OnStreamEnd()
{
    const Lock guard{lock_};
    if (!location_)
        return;
    StopWalk();
    // A continuous recording goes on with the next connection; an event is over.
    if (recorder_.Kind() == RecordKind::Event && onEvents_) {
        recorder_.RequestEnd();
        Report(recorder_.EndNow());
        // A change of type may still have been waiting for a key frame of the stream that has
        // ended, so the last requested type is set now.
        recorder_.SetRecordType(type_);
    } else {
        Report(MediaDB_EndRecord(location_.get()));
    }
    Publish();
}

// A record that the host heard begin, it hears end, however it ends.
void StoreService::Publish()
{
    // Copies the state for IsSetUp and IsRecording, which take no lock, so this must follow a
    // change to the recorder, type_ or gone_.
    recording_ = recorder_.IsRecording() && !gone_;
    setUp_ = type_ != RecordType::None;
    if (told_ && !recording_)
        TellStopped(kOk);
}

void StoreService::TellStopped(Result failure)
{
    told_ = false;
    owner_.tell(store_news::RecordStopped{failure});
}

// Takes any result, success included, which passes through without effect. Damage is told once for
// an opened location, other failures once until a frame is written, or again if the host believes
// that a record is running.
void StoreService::Report(Result failure)
{
    if (MediaDB_NeedsRepair(failure)) {
        damaged_.insert(FolderKey(root_, name_));
        if (!std::exchange(needsRepair_, true))
            owner_.tell(store_news::NeedsRepair{failure});
        return;
    }
    if (!Failed(failure))
        return;
    // Nothing can be kept in a location whose folder is gone, until the host opens one again.
    gone_ |= failure == kMdbErrNoLocation;
    if (!std::exchange(failureReported_, true) || told_)
        TellStopped(failure);
}

StoreOutcome StoreService::RepairLocation(std::wstring_view name)
{
    if (name.empty())
        return StoreOutcome::Done;
    const Lock guard{lock_};
    if (stage_ != Stage::Nothing && repairRunning_)
        return StoreOutcome::RepairRunning;
    if (!database_)
        return StoreOutcome::NoDatabase;
    const std::optional<std::string> ansi = AnsiName(name);
    if (!ansi)
        return StoreOutcome::CannotOpenLocation;
    const std::string key = FolderKey(root_, *ansi);
    // Known damage skips the trial, since an open might succeed all the same. The trial handle
    // lives only as long as this if, so it is closed before a repair starts.
    if (MediaDbLocationOwner trial;
        !damaged_.contains(key) && OpenLocation(*ansi, false, false, *trial.put()) == StoreOutcome::Done)
        return StoreOutcome::NothingToRepair;
    // Any chosen location stands in the way, not just the one named; setting the database path
    // again clears the choice.
    if (stage_ != Stage::Database)
        return StoreOutcome::LocationIsOpen;
    // The names are captured by value, because the repair reads them on its own thread without the
    // lock.
    const auto repair = [this, root = root_, location = *ansi] {
        return MediaDB_RepairLocation(root.c_str(), location.c_str(), kRepairFlag, &ending_);
    };
    return StartRepair(false, repair, key);
}

StoreOutcome StoreService::RepairDatabase(std::wstring_view path)
{
    if (path.empty())
        return StoreOutcome::Done;
    const Lock guard{lock_};
    if (repairRunning_)
        return StoreOutcome::RepairRunning;
    const std::optional<std::string> root = AnsiRoot(path);
    if (!root)
        return StoreOutcome::BadPath;
    if (const MediaDbOwner trial{OpenDatabase(*root, kMdbOpenExisting)})
        return StoreOutcome::NothingToRepair;
    if (stage_ != Stage::Nothing)
        return StoreOutcome::DatabaseIsOpen;
    const auto repair = [this, root = *root] {
        // Built inside the lambda, so that it points into the captured copy of the path, which
        // lives as long as the repair.
        const TMediaDBOpenParam param{root.c_str()};
        return MediaDB_RepairDatabase(&param, kRepairFlag, &ending_);
    };
    return StartRepair(true, repair, {});
}

StoreOutcome StoreService::StartRepair(bool wholeDatabase, std::function<Result()> repair, std::string damagedKey)
{
    const auto body = [this, wholeDatabase, repair = std::move(repair), key = std::move(damagedKey)] {
        const Result result = repair();
        const Lock guard{lock_};
        repairRunning_ = false;
        // A failed or aborted repair keeps the entry, so that asking again is not answered with
        // NothingToRepair.
        if (result == kOk)
            damaged_.erase(key);
        owner_.tell(store_news::RepairDone{wholeDatabase, result});
    };
    // Callers hold the lock and have seen repairRunning_ false, so an earlier thread is past its
    // locked part and this join is short.
    repair_.Join();
    // The caller's lock also keeps a quick repair from clearing repairRunning_ before it is set
    // here.
    repairRunning_ = repair_.Start(body, {.priority = kRepairPriority});
    return repairRunning_ ? StoreOutcome::Done : StoreOutcome::CannotStartThread;
}

} // namespace korvane
