// The manager and its sessions. Lock order: a session's callback gate, the manager's lock, a request's lock.
#include "foundation/netclient/netclient.h"

#include "foundation/digest/auth.h"
#include "foundation/net/url.h"
#include "foundation/netclient/ftp_request.h"
#include "foundation/netclient/http_request.h"

#include <algorithm>
#include <ranges>
#include <vector>

namespace korvane {

using RequestPtr = std::shared_ptr<CNetClientRequest>;

// Guarded by the manager's lock.
class CNetClientSession {
public:
    CNetClient* manager = nullptr;
    bool inUse = false;
    bool aborted = false;
    NetRequestSetup setup;
    RequestPtr request;
};

class CNetClient {
public:
    static constexpr size_t kPoolSize = 10;

    InternetHandle internet; // keeps WinINet started between requests
    CritSec lock;
    Condition callerLeft;
    size_t callers = 0;
    bool releasing = false;
    std::array<CNetClientSession, kPoolSize> sessions;
    std::vector<RequestPtr> requests; // each until its threads have ended, in whatever session it began
    NetRequestSetup defaults;         // what a session starts with
};

namespace {

constexpr uint32_t kVersionMask = 0xFFFFFF;
constexpr DWORD kConnectionsPerServer = 100;
constexpr uint32_t kDefaultTimeoutMs = 30000;
// Time for an FTP server to hear QUIT before the next login, since many serve one client at a time.
constexpr uint32_t kGoodbyeMs = 100;
constexpr size_t kMaxName = 255;
constexpr size_t kMaxPath = 1023;
constexpr size_t kMaxBody = 2047;

bool Fits(std::string_view text, size_t limit)
{
    return text.size() <= limit && !HasControlCharacter(text);
}

std::string ProxyText(const NetClientProxy& proxy)
{
    constexpr std::string_view kScheme = "http://";
    std::string_view address = proxy.address;
    if (address.empty())
        return {};
    if (address.starts_with(kScheme))
        address.remove_prefix(kScheme.size());
    if (address.ends_with('/'))
        address.remove_suffix(1);
    const bool hasPort = address.find(':') != std::string_view::npos && !address.ends_with(']');
    return std::string{kScheme}.append(address).append(hasPort || !proxy.port ? "" : ":" + std::to_string(proxy.port));
}

template <typename Change>
Result ChangeOption(HNetClient manager, bool valid, Change change)
{
    if (!manager)
        return kErrNullArgument;
    if (!valid)
        return kErrBadArgument;
    const Lock guard{manager->lock};
    return CatchOutOfMemory(change);
}

// Runs `body` for a session in use, with the manager's lock held. The body lets go of the lock before it waits or
// calls back; the manager stays alive until it has returned.
template <typename Body>
Result WithSession(HNetClientSession session, Body body)
{
    if (!session)
        return kErrNullArgument;
    CNetClient& manager = *session->manager;
    std::unique_lock guard{manager.lock};
    if (!session->inUse)
        return kErrNullArgument;
    ++manager.callers;
    const Result result = CatchOutOfMemory([&] { return body(guard); });
    if (!guard)
        guard.lock();
    --manager.callers;
    manager.callerLeft.NotifyAll();
    return result;
}

using Guard = std::unique_lock<CritSec>;

// Takes the session's request away and leaves the lock open.
void EndRequest(CNetClientSession& session, Guard& guard)
{
    const RequestPtr request = std::move(session.request);
    guard.unlock();
    if (request) {
        request->Cancel();
        request->AwaitGoodbye(kGoodbyeMs);
    }
}

// Leaves the lock held, with no request and no callback under way on another thread. A callback that is running may
// start the session's next request, or release the session to its next user: then this gives false.
bool Stop(CNetClientSession& session, Guard& guard)
{
    const auto gate = session.setup.callbackGate;
    do {
        EndRequest(session, guard);
        const Lock noCallback{*gate};
        guard.lock();
    } while (session.setup.callbackGate == gate && session.request);
    if (session.setup.callbackGate != gate)
        return false;
    session.aborted = false;
    return true;
}

RequestPtr MakeRequest(const NetRequestSetup& setup)
{
    switch (setup.type) {
    case NetRequestType::HttpGet:
    case NetRequestType::HttpPost:
    case NetRequestType::HttpsGet:
    case NetRequestType::HttpsPost: return std::make_shared<CNetClientHttp>(setup);
    case NetRequestType::Ftp: return std::make_shared<CNetClientFtp>(setup);
    default: return nullptr;
    }
}

Result Transfer(HNetClientSession session, Result (CNetClientFtp::*transfer)(const FtpTransfer&), const char* localPath,
                const char* remotePath, FtpTransfer order)
{
    return WithSession(session, [&](Guard& guard) {
        const auto ftp = std::dynamic_pointer_cast<CNetClientFtp>(session->request);
        guard.unlock();
        if (!ftp || !localPath || !remotePath)
            return kErrNullArgument;
        if (!*remotePath || !Fits(remotePath, kMaxPath))
            return kErrBadArgument;
        order.localPath = localPath;
        order.remotePath = remotePath;
        return (*ftp.*transfer)(order);
    });
}

// Runs an FTP command of the session's login, with names that must fit on a command line.
template <typename Command>
Result FtpCommand(HNetClientSession session, std::initializer_list<const char*> names, Command command)
{
    return WithSession(session, [&](Guard& guard) {
        const auto ftp = std::dynamic_pointer_cast<CNetClientFtp>(session->request);
        guard.unlock();
        if (!ftp || std::ranges::find(names, nullptr) != names.end())
            return kErrNullArgument;
        if (std::ranges::any_of(names, [](const char* name) { return !*name || !Fits(name, kMaxPath); }))
            return kErrBadArgument;
        return command(*ftp);
    });
}

} // namespace

Result NetClient_Create(HNetClient* manager, const char* proxy, const char* bypassList, uint32_t version)
{
    if (!manager)
        return kErrNullArgument;
    *manager = nullptr;
    if (const WinInetFunctions* wininet = WinInet()) {
        for (const DWORD option : {INTERNET_OPTION_MAX_CONNS_PER_SERVER, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER}) {
            DWORD limit = kConnectionsPerServer;
            wininet->InternetSetOptionA(nullptr, option, &limit, sizeof limit);
        }
    }
    if ((version & kVersionMask) != (kNetClientVersion & kVersionMask))
        return kErrBadVersion;

    return CatchOutOfMemory([&] {
        auto created = std::make_unique<CNetClient>();
        created->defaults.proxy = proxy ? proxy : "";
        created->defaults.proxyBypassList = bypassList ? bypassList : "";
        if (OpenInternet(created->internet, created->defaults) != ERROR_SUCCESS)
            return kNetErrInternetOpen;
        for (CNetClientSession& session : created->sessions)
            session.manager = created.get();
        *manager = created.release();
        return kOk;
    });
}

Result NetClient_CreateDirect(HNetClient* manager, uint32_t version)
{
    return NetClient_Create(manager, nullptr, nullptr, version);
}

Result NetClient_Release(HNetClient* handle)
{
    if (!handle || !*handle)
        return kErrNullArgument;
    CNetClient& manager = **handle;
    Guard guard{manager.lock};
    if (std::ranges::any_of(manager.requests, &CNetClientRequest::OnCallbackThread))
        return kFailed;
    // From here on a callback that is still running can neither start nor acquire anything.
    manager.releasing = true;
    for (CNetClientSession& session : manager.sessions)
        session.inUse = false;
    const std::vector<RequestPtr> requests = std::move(manager.requests);
    guard.unlock();

    for (const RequestPtr& request : requests)
        request->Cancel();
    for (const RequestPtr& request : requests)
        request->AwaitGoodbye(kGoodbyeMs);
    for (const RequestPtr& request : requests)
        CNetClientRequest::Retire(request);

    guard.lock();
    manager.callerLeft.Wait(manager.lock, kWaitForever, [&] { return manager.callers == 0; });
    guard.unlock();
    delete std::exchange(*handle, nullptr);
    return kOk;
}

Result NetClient_SetOption(HNetClient manager, NetClientOption option, const NetClientProxy* proxy)
{
    const bool valid = option == NetClientOption::Proxy && proxy && Fits(proxy->address, kMaxName) &&
                       Fits(proxy->user, kMaxName) && Fits(proxy->password, kMaxName);
    return ChangeOption(manager, valid, [&] {
        manager->defaults.proxy = ProxyText(*proxy);
        manager->defaults.proxyBypassList = proxy->bypassList;
        if (!proxy->user.empty())
            manager->defaults.proxyUser = proxy->user;
        if (!proxy->password.empty())
            manager->defaults.proxyPassword = proxy->password;
        return kOk;
    });
}

Result NetClient_SetOption(HNetClient manager, NetClientOption option, bool flag)
{
    return ChangeOption(manager, option == NetClientOption::IgnoreCertificate, [&] {
        manager->defaults.ignoreCertificate = flag;
        return kOk;
    });
}

Result NetClient_SetOption(HNetClient manager, NetClientOption option, const char* text)
{
    return ChangeOption(manager, option == NetClientOption::FixedPassword && text && Fits(text, kMaxName), [&] {
        manager->defaults.fixedPassword = text;
        return kOk;
    });
}

Result NetClient_AcquireSession(HNetClient manager, HNetClientSession* session)
{
    if (!manager || !session)
        return kErrNullArgument;
    *session = nullptr;
    const Lock guard{manager->lock};
    auto& pool = manager->sessions;
    const auto free = std::find_if(pool.rbegin(), pool.rend(), [](const auto& each) { return !each.inUse; });
    if (free == pool.rend() || manager->releasing)
        return kNetErrNoFreeSession;
    return CatchOutOfMemory([&] {
        free->setup = manager->defaults;
        free->setup.callbackGate = std::make_shared<CritSec>();
        free->inUse = true;
        *session = free->setup.session = &*free;
        return kOk;
    });
}

Result NetClient_ReleaseSession(HNetClientSession session)
{
    // Only a session that is not in use is refused, and that is said below.
    IgnoreResult(WithSession(session, [&](Guard& guard) {
        if (Stop(*session, guard)) {
            session->setup = {};
            session->inUse = false;
        }
        return kOk;
    }));
    return session ? kOk : kErrNullArgument;
}

void NetClient_Close(HNetClient manager)
{
    IgnoreResult(NetClient_Release(&manager));
}

void NetClient_CloseSession(HNetClientSession session)
{
    IgnoreResult(NetClient_ReleaseSession(session));
}

Result NetClient_SetRequest(HNetClientSession session, NetRequestType type, uint16_t port, uint32_t timeoutMs,
                            uint32_t* contentLength, const TNetClientRequest& request)
{
    return WithSession(session, [&](Guard&) {
        if (!Fits(request.host, kMaxName) || !IsPlainHost(request.host) || !Fits(request.user, kMaxName) ||
            !Fits(request.password, kMaxName) || !Fits(request.path, kMaxPath) || request.body.size() > kMaxBody)
            return kErrBadArgument;
        NetRequestSetup& setup = session->setup;
        setup.record = request;
        setup.type = type;
        setup.port = port;
        setup.timeoutMs = timeoutMs ? timeoutMs : kDefaultTimeoutMs;
        setup.contentLength = contentLength;
        return kOk;
    });
}

Result NetClient_StartRequest(HNetClientSession session, bool wait)
{
    return WithSession(session, [&](Guard& guard) {
        if (session->aborted)
            return kNetErrStopped;
        const RequestPtr request = MakeRequest(session->setup);
        if (!request)
            return kErrBadArgument;
        std::erase_if(session->manager->requests, [](const RequestPtr& old) { return old->Ended(); });
        session->manager->requests.push_back(request);
        const RequestPtr previous = std::exchange(session->request, request);
        const bool waits = wait || !session->setup.record.callback;
        guard.unlock();
        if (previous) {
            previous->Cancel();
            previous->AwaitGoodbye(kGoodbyeMs);
        }

        const Result result = CatchOutOfMemory([&] { return request->Start(wait); });
        guard.lock();
        if (session->request != request || session->aborted)
            return result;
        if (result != kOk) {
            EndRequest(*session, guard);
        } else if (const auto* http = dynamic_cast<CNetClientHttp*>(request.get()); http && waits) {
            session->setup.record.user = http->Record().user;
            session->setup.record.password = http->Record().password;
        }
        return result;
    });
}

Result NetClient_ReadData(HNetClientSession session, void* buffer, size_t size, uint32_t* count, NetReadState* state)
{
    if (!buffer || !count || !state)
        return kErrNullArgument;
    *count = 0;
    *state = NetReadState::NoRequest;
    return WithSession(session, [&](Guard& guard) {
        if (session->setup.type == NetRequestType::Ftp || session->setup.type == NetRequestType::None)
            return kErrNullArgument;
        const auto http = std::dynamic_pointer_cast<CNetClientHttp>(session->request);
        guard.unlock();
        if (http)
            *state = http->Read({static_cast<uint8_t*>(buffer), size > 0 ? size - 1 : 0}, *count);
        return kOk;
    });
}

Result NetClient_AbortRequest(HNetClientSession session)
{
    return WithSession(session, [&](Guard& guard) {
        const bool again = std::exchange(session->aborted, true);
        const RequestPtr request = session->request;
        const auto gate = session->setup.callbackGate;
        const NetClientCallback callback = session->setup.record.callback;
        void* const context = session->setup.record.context;
        guard.unlock();
        if (!(request ? request->Cancel() : !again) || !callback)
            return kOk;

        const Lock inCallback{*gate};
        guard.lock();
        const bool stoppedMeanwhile = session->setup.callbackGate != gate || session->request != request;
        guard.unlock();
        if (!stoppedMeanwhile)
            callback(session, kNetAborted, context);
        return kOk;
    });
}

Result NetClient_StopRequest(HNetClientSession session)
{
    return WithSession(session, [&](Guard& guard) {
        Stop(*session, guard);
        return kOk;
    });
}

Result NetClient_FtpGetFile(HNetClientSession session, const char* localPath, const char* remotePath, uint32_t flags,
                            bool wait)
{
    return NetClient_FtpGetFileEx(session, localPath, remotePath, flags, wait, kNetFtpNoSizeLimit);
}

Result NetClient_FtpGetFileEx(HNetClientSession session, const char* localPath, const char* remotePath, uint32_t flags,
                              bool wait, uint64_t maxBytes)
{
    return Transfer(session, &CNetClientFtp::GetFile, localPath, remotePath,
                    {.flags = flags, .wait = wait, .maxBytes = maxBytes});
}

Result NetClient_FtpPutFile(HNetClientSession session, const char* localPath, const char* remoteName, uint32_t flags,
                            bool wait)
{
    return NetClient_FtpPutFileEx(session, localPath, remoteName, flags, wait, nullptr, nullptr);
}

Result NetClient_FtpPutFileEx(HNetClientSession session, const char* localPath, const char* remoteName, uint32_t flags,
                              bool wait, NetProgressCallback progress, void* progressContext)
{
    return Transfer(session, &CNetClientFtp::PutFile, localPath, remoteName,
                    {.flags = flags, .wait = wait, .progress = progress, .progressContext = progressContext});
}

Result NetClient_FtpRenameFile(HNetClientSession session, const char* from, const char* to)
{
    return FtpCommand(session, {from, to}, [&](CNetClientFtp& ftp) { return ftp.Rename(from, to); });
}

Result NetClient_FtpDeleteFile(HNetClientSession session, const char* name)
{
    return FtpCommand(session, {name}, [&](CNetClientFtp& ftp) { return ftp.Delete(name); });
}

} // namespace korvane
