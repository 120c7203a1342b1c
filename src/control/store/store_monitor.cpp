// The disk monitor: learns the location's size, and holds it to its maximum.
#include <utility>

#include "control/store/store_service.h"

namespace korvane {

// Runs from a start of recording until it finds no location open; the next start brings it back.
void StoreService::Monitor()
{
    while (!ending_) {
        wakeMonitor_.Wait(owner_.monitorPeriodMs);
        // Without memory this check is skipped; the next one tries again.
        IgnoreResult(CatchOutOfMemory([&] {
            CheckDisk();
            return kOk;
        }));
        if (MayMonitorEnd())
            return;
    }
}

bool StoreService::MayMonitorEnd()
{
    const Lock guard{lock_};
    if (location_)
        return false;
    monitorOn_ = false;
    return true;
}

void StoreService::CheckDisk()
{
    std::unique_lock held{lock_};
    uint64_t kilobytes = 0;
    if (!setUp_ || needsRepair_ || gone_ || !Measure(held, kilobytes))
        return;
    // Nothing is deleted to make room for frames that do not come.
    if (!std::exchange(fed_, false) && !owner_.isConnected())
        return;

    const auto maximum = static_cast<uint64_t>(std::max(settings_.maxLocationKb.load(), kCircularSlackKb));
    const bool reached = kilobytes >= maximum;
    while (reached && settings_.circular && kilobytes > maximum - kCircularSlackKb) {
        const Result deleted = MediaDB_DeleteOldestRecord(location_.get(), kMdbAnySegment);
        if (deleted == kMdbErrNoRecord)
            break;
        if (Failed(deleted)) {
            Report(deleted);
            break;
        }
        // Waiting frames get their turn.
        const uint32_t closings = closings_;
        held.unlock();
        OSThread_Sleep(1);
        held.lock();
        if (closings != closings_ || !Measure(held, kilobytes))
            return;
    }
    if (!needsRepair_)
        SetFull(kilobytes >= maximum);
}

// False when there is no size, or the location is no longer the same.
bool StoreService::Measure(std::unique_lock<CritSec>& held, uint64_t& kilobytes)
{
    if (ending_)
        return false;
    uint64_t bytes = 0;
    Result result = MediaDB_GetLocationSize(location_.get(), &bytes, nullptr, kMdbCachedSizeOnly);
    if (result == kMdbErrSizeNotCached) {
        sizeKnown_ = false;
        Report(MediaDB_EndRecord(location_.get()));
        const HMediaDBLocation location = location_.get();
        const uint32_t closings = closings_;
        walkOver_.Reset();
        held.unlock();
        result = MediaDB_GetLocationSize(location, &bytes, &abortWalk_, 0);
        walkOver_.Set();
        held.lock();
        if (closings != closings_ || result == kMdbErrAborted)
            return false;
    }
    Report(result);
    sizeKnown_ = result == kOk;
    kilobytes = bytes / 1024;
    return sizeKnown_;
}

void StoreService::SetFull(bool full)
{
    if (std::exchange(full_, full) || !full)
        return;
    // The frames have a gap from here on. And only a closed record can be deleted, however large it has grown.
    Report(MediaDB_EndRecord(location_.get()));
    owner_.tell(store_news::SizeLimited{});
}

} // namespace korvane
