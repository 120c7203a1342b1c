#include "serverconfig/manager.h"

#include "foundation/sysinfo/sysinfo.h"

namespace korvane {
namespace {

using JobState = TServerConfigJob::State;

constexpr ThreadOptions kWorkerOptions{.stackSize = 102400, .priority = 100};
constexpr uint32_t kNetClientInterface = 0x2000005;
constexpr size_t kMaxConnectionText = 255;

bool IsValid(const TServerConfigConn& connection)
{
    for (const std::string* text : {&connection.host, &connection.user, &connection.password, &connection.model}) {
        if (text->size() > kMaxConnectionText)
            return false;
    }
    return connection.httpPort <= UINT16_MAX && connection.ftpPort >= 0 && connection.ftpPort <= UINT16_MAX;
}

TServerConfigConn WithDefaults(TServerConfigConn connection)
{
    if (connection.httpPort <= 0)
        connection.httpPort = 80;
    if (connection.timeoutMs == 0)
        connection.timeoutMs = 60000;
    return connection;
}

JobOutcome Perform(const std::function<JobOutcome(ServerLink&)>& work, ServerLink& link)
{
    try {
        return work(link);
    } catch (const std::bad_alloc&) {
        return {kErrOutOfMemory, ServerConfigStatus::RequestFailed};
    }
}

} // namespace

ServerConfigManager::ServerConfigManager(uint32_t slotCount)
{
    while (slots_.size() < slotCount)
        slots_.emplace_back(*this);
}

// With the first asynchronous job: a host that never asks for one needs no worker.
bool ServerConfigManager::StartWorker()
{
    return worker_.Exists() || worker_.Start([this] { Work(); }, kWorkerOptions);
}

ServerConfigManager::~ServerConfigManager()
{
    {
        const Lock lock{lock_};
        silent_ = true;
    }
    for (ServerConfigSlot& slot : slots_)
        // Clean-up: nobody is left to hear of a failure.
        IgnoreResult(slot.Close());
    {
        const Lock lock{lock_};
        stopping_ = true;
        changed_.NotifyAll();
    }
    worker_.Join();
}

Result ServerConfigManager::OpenSlot(HServerConfigSlot* opened, const char* proxy, const char* bypassList)
{
    const Lock lock{lock_};
    for (ServerConfigSlot& slot : slots_) {
        const Result result = slot.Open(proxy, bypassList);
        if (result == kOk)
            *opened = &slot;
        if (result != kConfigErrNoFreeSlot)
            return result;
    }
    return kConfigErrNoFreeSlot;
}

void ServerConfigManager::Work()
{
    const auto finished = [](ServerConfigSlot& slot) { return slot.FindJob(JobState::Finished) != nullptr; };
    const Lock lock{lock_};
    for (;;) {
        changed_.Wait(lock_, kWaitForever, [&] { return stopping_ || std::ranges::any_of(slots_, finished); });
        if (stopping_)
            return;
        ServerConfigSlot& slot = *std::ranges::find_if(slots_, finished);
        Report(slot, *slot.FindJob(JobState::Finished));
    }
}

// The job is freed first, so that its callback can start the next.
void ServerConfigManager::Report(ServerConfigSlot& slot, TServerConfigJob& job)
{
    job.thread.Join();
    job.state = JobState::Idle;
    const ServerConfigSlot* outer = std::exchange(reporting_, &slot);
    if (!silent_) {
        const auto [result, status] = job.outcome;
        const ServerConfigCode code = job.outcome.TimedOut() ? ServerConfigCode::TimedOut : job.code;
        const auto [callback, context] = std::pair{job.callback, job.context};
        lock_.unlock();
        callback(&slot, context, code, status, result);
        lock_.lock();
    }
    reporting_ = outer;
    changed_.NotifyAll();
}

void ServerConfigManager::AwaitJobs(ServerConfigSlot& slot)
{
    changed_.Wait(lock_, kWaitForever, [&] { return !slot.FindJob(JobState::Running); });
    if (!worker_.IsCurrent()) {
        changed_.Wait(lock_, kWaitForever, [&] { return !slot.FindJob(JobState::Finished) && reporting_ != &slot; });
        return;
    }
    // A callback is closing the slot, so the worker cannot get to the other jobs.
    while (TServerConfigJob* job = slot.FindJob(JobState::Finished))
        Report(slot, *job);
}

bool ServerConfigSlot::IsOpen() const
{
    const Lock lock{manager_.lock_};
    return state_ == State::Open;
}

Result ServerConfigSlot::Open(const char* proxy, const char* bypassList)
{
    if (state_ != State::Free)
        return kConfigErrNoFreeSlot;
    proxy_ = proxy ? proxy : "";
    bypassList_ = bypassList ? bypassList : "";
    connection_ = WithDefaults({});
    ftpPort_ = 0;
    copy_.emplace();
    const Result created = NetClient_Create(net_.put(), proxy, bypassList, kNetClientInterface);
    if (created == kOk)
        state_ = State::Open;
    return created;
}

Result ServerConfigSlot::Close()
{
    {
        const Lock lock{manager_.lock_};
        if (state_ != State::Open)
            return kErrBadArgument;
        state_ = State::Closing;
    }
    CancelJobs();
    const Lock lock{manager_.lock_};
    manager_.AwaitJobs(*this);
    net_.reset();
    copy_.reset();
    state_ = State::Free;
    return kOk;
}

void ServerConfigSlot::CancelJobs()
{
    for (TServerConfigJob& job : jobs_) {
        std::unique_lock lock{manager_.lock_};
        const std::shared_ptr<ServerLink> link = job.link;
        lock.unlock();
        if (link)
            link->Cancel();
    }
}

TServerConfigJob* ServerConfigSlot::FindJob(JobState state)
{
    const auto job = std::ranges::find(jobs_, state, &TServerConfigJob::state);
    return job == jobs_.end() ? nullptr : &*job;
}

// Called with the manager's lock held once and `job` idle. A synchronous job gives the lock up while it works.
Result ServerConfigSlot::Run(TServerConfigJob& job, ServerConfigCode code, bool async, Work work)
{
    auto link = std::make_shared<ServerLink>(connection_, ftpPort_);
    if (const Result opened = link->Open(net_.get()); Failed(opened))
        return opened;
    job.code = code;
    job.callback = async ? connection_.callback : nullptr;
    job.context = connection_.context;
    auto perform = [this, &job, link = link.get(), work = std::move(work)]() mutable {
        const JobOutcome outcome = Perform(std::exchange(work, nullptr), *link);
        Finish(job, outcome);
        return outcome.result;
    };
    job.link = std::move(link);
    job.state = JobState::Running;
    if (job.callback) {
        if (CatchOutOfMemory([&] {
                return manager_.StartWorker() && job.thread.Start(std::move(perform), kWorkerOptions) ? kOk : kFailed;
            }) == kOk)
            return kOk;
        job.link.reset();
        job.state = JobState::Idle;
        return kFailed;
    }

    manager_.lock_.unlock();
    const Result result = perform();
    manager_.lock_.lock();
    return result;
}

void ServerConfigSlot::Finish(TServerConfigJob& job, const JobOutcome& outcome)
{
    const Lock lock{manager_.lock_};
    job.link.reset();
    job.outcome = outcome;
    job.state = job.callback ? JobState::Finished : JobState::Idle;
    manager_.changed_.NotifyAll();
}

Result ServerConfigSlot::Refresh(const TServerConfigConn& connection, bool async)
{
    const Lock lock{manager_.lock_};
    if (state_ != State::Open || !IsValid(connection))
        return kErrBadArgument;
    if (MainJob().state != JobState::Idle)
        return kConfigErrBusy;
    connection_ = WithDefaults(connection);
    ftpPort_ = static_cast<uint16_t>(connection.ftpPort);
    // A client that refuses the setting keeps the one that it had.
    IgnoreResult(NetClient_SetOption(net_.get(), NetClientOption::IgnoreCertificate, connection.ignoreCertificate));
    copy_->SetModel(connection.model);
    copy_->Discard(); // it may be another server's

    if (async && connection.callback) {
        return Run(MainJob(), ServerConfigCode::Refresh, true,
                   [this](ServerLink& link) { return link.Download(*copy_, Fallback::WhenRequestFails); });
    }
    return Run(MainJob(), ServerConfigCode::Refresh, false, [this](ServerLink& link) {
        const JobOutcome outcome = link.Download(*copy_, Fallback::WhenPageIsMissing);
        return outcome.Succeeded() ? JobOutcome{AdoptDownload()} : outcome;
    });
}

Result ServerConfigSlot::AdoptDownload()
{
    std::string version;
    if (const Result found = copy_->FirmwareVersion(&version); Failed(found))
        return found;
    // A model that cannot be resolved keeps its name from the firmware version.
    IgnoreResult(ResolveModel(version));
    uint16_t port = 0;
    const Result found = copy_->FtpPort(&port);
    if (port != 0)
        ftpPort_ = port;
    return found;
}

Result ServerConfigSlot::ResolveModel(std::string_view firmwareVersion)
{
    TServerDesc desc;
    Result result = SysInfo_GetServerDesc(firmwareVersion, &desc);
    if (result != kOk) {
        const TSysInfoQuery query{.port = static_cast<uint16_t>(connection_.httpPort),
                                  .secure = connection_.secure,
                                  .ignoreCertificate = connection_.ignoreCertificate,
                                  .useFixedPassword = connection_.useFixedPassword,
                                  .host = connection_.host,
                                  .password = connection_.password,
                                  .user = connection_.user,
                                  .proxy = proxy_,
                                  .proxyBypass = bypassList_};
        result = SysInfo_QueryServerDesc(query, firmwareVersion, &desc);
    }
    if (result == kOk)
        copy_->SetModel(desc.ServerName);
    else if (connection_.model.empty())
        copy_->SetModel(firmwareVersion);
    return result;
}

Result ServerConfigSlot::CheckFirmwareVersion(std::string_view version)
{
    std::string loaded;
    if (const Result found = copy_->FirmwareVersion(&loaded); Failed(found))
        return found;
    return loaded == version ? ResolveModel(version) : kConfigErrMismatch;
}

Result ServerConfigSlot::Update(bool async)
{
    const Lock lock{manager_.lock_};
    if (state_ != State::Open)
        return kErrBadArgument;
    if (MainJob().state != JobState::Idle)
        return kConfigErrBusy;
    // The upload has a file of its own, so that an edit made meanwhile cannot tear it.
    const auto file = std::make_shared<TemporaryFile>("tfg");
    if (const Result exported = copy_->Export(*file); Failed(exported))
        return exported;
    // A failed upload keeps the copy with every edit, so that the same update can be tried again.
    return Run(MainJob(), ServerConfigCode::Update, async, [file](ServerLink& link) {
        const JobOutcome login = link.LogInToFtp();
        return login.Succeeded() ? link.Upload(*file) : login;
    });
}

Result ServerConfigSlot::SetDateTime(const TServerDateTime& request, bool async)
{
    const Lock lock{manager_.lock_};
    if (state_ != State::Open)
        return kErrBadArgument;
    const auto job = std::ranges::find(jobs_.begin() + 1, jobs_.end(), JobState::Idle, &TServerConfigJob::state);
    if (job == jobs_.end())
        return kConfigErrBusy;
    std::vector<FormPost> posts;
    if (const Result composed = ServerConfig_ComposeDateTime(copy_->Model(), request, &posts); Failed(composed))
        return composed;
    return Run(*job, ServerConfigCode::DateTime, async, [posts](ServerLink& link) { return link.Post(posts); });
}

} // namespace korvane
