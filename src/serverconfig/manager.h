// The objects behind HServerConfig and HServerConfigSlot.
//
// An asynchronous job makes its waiting requests on a thread of its own. When it has finished, the manager's worker
// frees the job and calls back, so callbacks never overlap. The manager's one lock guards the state of all slots and
// jobs, and is never held over a request or a callback.
#pragma once

#include "foundation/os/thread.h"
#include "serverconfig/server_link.h"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <utility>

namespace korvane {

struct TServerConfigJob {
    enum class State { Idle, Running, Finished };

    State state = State::Idle;
    ServerConfigCode code = ServerConfigCode::Refresh;
    ServerConfigCallback callback = nullptr; // null for a synchronous job
    void* context = nullptr;
    std::shared_ptr<ServerLink> link; // shared with whoever is cancelling it
    JobOutcome outcome;
    Thread thread;
};

class ServerConfigSlot {
public:
    explicit ServerConfigSlot(ServerConfigManager& manager) : manager_{manager} {}

    bool IsOpen() const;
    ConfigCopy& Copy() { return *copy_; }

    // The caller holds the manager's lock. kConfigErrNoFreeSlot when this slot is taken.
    Result Open(const char* proxy, const char* bypassList);
    Result Close();

    Result Refresh(const TServerConfigConn& connection, bool async);
    Result Update(bool async);
    Result SetDateTime(const TServerDateTime& request, bool async);
    Result CheckFirmwareVersion(std::string_view version);

    // The caller holds the manager's lock.
    TServerConfigJob* FindJob(TServerConfigJob::State state);

private:
    enum class State { Free, Open, Closing };
    using Work = std::function<JobOutcome(ServerLink&)>;

    static constexpr size_t kDateTimeJobs = 10;

    TServerConfigJob& MainJob() { return jobs_[0]; } // refresh and update
    Result Run(TServerConfigJob& job, ServerConfigCode code, bool async, Work work);
    void Finish(TServerConfigJob& job, const JobOutcome& outcome);
    void CancelJobs();
    Result ResolveModel(std::string_view firmwareVersion);
    Result AdoptDownload();

    ServerConfigManager& manager_;
    State state_ = State::Free;
    NetClientOwner net_;
    std::string proxy_;
    std::string bypassList_;
    TServerConfigConn connection_;
    std::atomic<uint16_t> ftpPort_ = 0;
    std::optional<ConfigCopy> copy_;
    std::array<TServerConfigJob, 1 + kDateTimeJobs> jobs_;
};

class ServerConfigManager {
public:
    explicit ServerConfigManager(uint32_t slotCount);
    ~ServerConfigManager();

    Result OpenSlot(HServerConfigSlot* slot, const char* proxy, const char* bypassList);

private:
    friend class ServerConfigSlot;

    // The caller holds the lock.
    bool StartWorker();
    void Work();
    // Both are called with the lock held once, and give it up meanwhile.
    void Report(ServerConfigSlot& slot, TServerConfigJob& job);
    void AwaitJobs(ServerConfigSlot& slot);

    mutable CritSec lock_;
    Condition changed_;
    std::deque<ServerConfigSlot> slots_;
    const ServerConfigSlot* reporting_ = nullptr; // whose callback runs
    bool silent_ = false;
    bool stopping_ = false;
    Thread worker_;
};

} // namespace korvane
