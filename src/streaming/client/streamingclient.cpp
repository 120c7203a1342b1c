// The instance, its table of connections, and everything that is merely stored or routed.
#include "foundation/base/trace.h"
#include "foundation/os/clock.h"
#include "foundation/os/thread.h"
#include "streaming/client/sc_conn.h"

#include <utility>

namespace korvane {
namespace {

constexpr size_t kMaxSipText = 64;

std::array<ScModuleEntry, kScModuleCount> moduleEntries;

class PlainHeaderReader final : public TSCHeaderReader {
public:
    explicit PlainHeaderReader(StreamProtocol transport) : transport_{transport} {}

    Result Read(THttpRecvBuffer& buffer, std::string&) override
    {
        if (transport_ != StreamProtocol::Http)
            return kErrBadArgument;
        buffer.data = buffer.start;
        return kOk;
    }

private:
    const StreamProtocol transport_;
};

void ApplyThreadOptions(TSCConn& conn, const ScThreadOptions& options, uint32_t changedMask)
{
    {
        const Lock lock{conn.lock};
        conn.threads = options;
    }
    // A setter of the connection's own HTTP client fails only without one.
    IgnoreResult(HttpClient_SetParams(
        conn.http, {.priority = options.httpPriority,
                    .connectTimeoutSeconds = options.connectTimeoutSeconds,
                    .receiveTimeoutSeconds = options.readWriteTimeoutSeconds,
                    .mask = kHttpParamPriority | kHttpParamConnectTimeout | kHttpParamReceiveTimeout}));
    for (const auto& module : conn.modules) {
        if (module)
            module->ApplyOptions(options, changedMask);
    }
}

void StoreThreadOptions(ScThreadOptions& stored, const TSCOptions& options)
{
    const auto take = [&](uint32_t bit, uint32_t ScThreadOptions::*field, uint32_t least) {
        if (options.mask & bit)
            stored.*field = std::max(options.threads.*field, least);
    };
    take(kScOptionControlPriority, &ScThreadOptions::controlPriority, 0);
    take(kScOptionMediaPriority, &ScThreadOptions::mediaPriority, 0);
    take(kScOptionHttpPriority, &ScThreadOptions::httpPriority, 0);
    take(kScOptionConnectTimeout, &ScThreadOptions::connectTimeoutSeconds, 1);
    take(kScOptionReadWriteTimeout, &ScThreadOptions::readWriteTimeoutSeconds, 1);
}

Result ApplyProxyOptions(TSCInstance& instance, const TSCOptions& options)
{
    ScProxyOptions& proxy = instance.proxy;
    if (options.mask & kScOptionProxyBypass)
        proxy.bypass = options.proxy.bypass;
    if (options.mask & kScOptionUseProxy)
        proxy.use = options.proxy.use;
    if (options.mask & kScOptionProxyAddress) {
        if (options.proxy.host.size() > kHttpMaxHost) {
            KORVANE_TRACE(Error, nullptr, "Proxy name exceed len: %zu\n", options.proxy.host.size());
            return kErrBadArgument;
        }
        proxy.port = options.proxy.port;
        proxy.host = options.proxy.host;
    }
    if (options.mask & (kScOptionUseTransportFactory | kScOptionNoTransportFactory))
        // A setter of the instance's own HTTP manager fails only without one.
        IgnoreResult(
            HttpClient_SetUseTransportFactory(instance.http, (options.mask & kScOptionNoTransportFactory) == 0));
    if (options.mask & kScOptionBypassList) {
        const size_t count = options.proxy.bypassList.size();
        if (count == 0 || count > kHttpMaxBypassEntries) {
            KORVANE_TRACE(Error, nullptr, "dwIPRestrict invalid: %zu\n", count);
            return kErrBadArgument;
        }
        proxy.bypassList = options.proxy.bypassList;
    }
    const Result result =
        HttpClient_SetProxy(instance.http, proxy.use, proxy.host.c_str(), proxy.port, proxy.bypass, proxy.bypassList);
    return Failed(result) ? kErrBadArgument : kOk;
}

std::unique_ptr<TSCConn> NewConnection(TSCInstance& instance)
{
    auto conn = std::make_unique<TSCConn>(instance);
    conn->answer.reserve(kScMaxAnswer);
    for (size_t index = 0; index < kScModuleCount; ++index) {
        if (moduleEntries[index].create)
            conn->modules[index] = moduleEntries[index].create(*conn);
    }
    if (Failed(HttpClient_CreateConnection(instance.http, &conn->http)))
        return nullptr;
    SC_InstallHttpCallbacks(*conn);
    ApplyThreadOptions(*conn, instance.threads, 0);
    return conn;
}

// The HTTP client's thread calls into the families and their threads call into the HTTP client, so the first is
// brought to rest, the others are ended, and only then is the HTTP client released.
void EndThreads(TSCConn& conn)
{
    {
        const Lock lock{conn.lock};
        conn.releasing = true;
    }
    if (conn.state != ScState::Stopped)
        KORVANE_TRACE(ReleasedWhileRunning, &conn, "Must stop conn before release\n");
    SC_StopConnection(conn);
    {
        const Lock lock{conn.lock};
        conn.requestEnded.Wait(conn.lock, kWaitForever, [&] { return conn.httpRequests == 0; });
    }
    for (const auto& module : conn.modules) {
        if (module)
            module->Release();
    }
    HHttpClientConn http = conn.http;
    // Clean-up: nothing is left to do with a connection that will not go.
    IgnoreResult(HttpClient_ReleaseConnection(conn.instance.http, &http));
}

// Under the connection's lock.
class ParamStore {
public:
    explicit ParamStore(TSCConn& conn) : conn_{conn}, settings_{conn.settings} {}

    void operator()(const sc_param::RtspProxySwitch& proxy) { settings_.useRtspProxy = proxy.on; }
    void operator()(const sc_param::RtspProxy& proxy)
    {
        settings_.rtspProxyHost = proxy.host.substr(0, kScMaxShortUrl);
        settings_.rtspProxyPort = proxy.port;
    }
    void operator()(const sc_param::SdpFirstDataTimeout& timeout) { settings_.sdpFirstDataTimeoutMs = timeout.ms; }
    void operator()(const sc_param::UdpFirstDataTimeout& timeout) { settings_.udpFirstDataTimeoutMs = timeout.ms; }
    void operator()(const sc_param::SipTarget& target)
    {
        settings_.sipUser = target.user.substr(0, kMaxSipText);
        settings_.sipHost = conn_.param.host;
        settings_.sipPort = target.port;
    }
    void operator()(const sc_param::ForceIpv4& force) { settings_.forceIpv4 = force.on; }
    void operator()(const sc_param::TalkThroughSip&) { conn_.talk = conn_.Module(ScModule::Sip); }

private:
    TSCConn& conn_;
    ScSettings& settings_;
};

Result HttpResult(Result result)
{
    return Failed(result) ? kScErrHttpRefused : kOk;
}

// Runs an operation of the module that `which` names; `otherwise` is the result when there is none.
template <typename Operation>
Result Route(HSCInstance instance, HSCConn conn, std::atomic<TSCFamilyOps*> TSCConn::*which, Result otherwise,
             Operation operation)
{
    if (!SC_BelongsTo(instance, conn))
        return kFailed;
    TSCFamilyOps* module = conn->*which;
    return module ? CatchOutOfMemory([&] { return operation(*module); }) : otherwise;
}

template <typename Operation>
Result RoutePlayback(HSCInstance instance, HSCConn conn, Operation operation)
{
    return Route(instance, conn, &TSCConn::family, kScErrNotHandled, operation);
}

} // namespace

void SC_RegisterModule(ScModule module, const ScModuleEntry& entry)
{
    moduleEntries.at(static_cast<size_t>(module)) = entry;
}

const ScModuleEntry& SC_GetModuleEntry(ScModule module)
{
    return moduleEntries[static_cast<size_t>(module)];
}

std::optional<ScModule> SC_ModuleOfFamily(ServerFamily family)
{
    switch (family) {
    case ServerFamily::Server3KVideoOnly:
    case ServerFamily::Server3K: return ScModule::Family3K;
    case ServerFamily::Server456K: return ScModule::Family456K;
    case ServerFamily::Server7K: return ScModule::Family7K;
    default: return std::nullopt;
    }
}

bool SC_BelongsTo(HSCInstance instance, HSCConn conn)
{
    if (conn && &conn->instance == instance)
        return true;
    KORVANE_TRACE(Error, nullptr, "Invalid ConnID: %p\n", static_cast<void*>(conn));
    return false;
}

Result SC_Initial(HSCInstance* instance, uint32_t version, uint32_t maxConnections)
{
    constexpr uint32_t kCheckedVersionBits = 0xFFFFFF;
    if (!instance)
        return kErrNullArgument;
    *instance = nullptr;
    if (((version ^ kSCVersion) & kCheckedVersionBits) != 0)
        return kErrBadVersion;
    return CatchOutOfMemory([&] {
        auto created = std::make_unique<TSCInstance>();
        created->connections.resize(maxConnections);
        if (Failed(HttpClient_Initial(&created->http, maxConnections, created.get())))
            return kErrOutOfMemory;
        for (const ScModuleEntry& entry : moduleEntries) {
            if (entry.httpHeaderHook)
                // A setter of the connection's own HTTP manager fails only without one.
                IgnoreResult(HttpClient_SetHeaderHook(created->http, entry.httpHeaderHook));
        }
        OSThread_SystemInitial();
        OSTime_Initial();
        *instance = created.release();
        return kOk;
    });
}

Result SC_Deinit(HSCInstance* instance)
{
    if (!instance)
        return kErrNullArgument;
    const std::unique_ptr<TSCInstance> released{std::exchange(*instance, nullptr)};
    if (!released)
        return kOk;
    for (HSCConn conn : released->connections) {
        if (conn)
            // Clean-up of the instance: a connection that will not go is not ours to keep.
            IgnoreResult(SC_ReleaseConnection(released.get(), conn));
    }
    IgnoreResult(HttpClient_Release(&released->http));
    OSThread_SystemRelease();
    return kOk;
}

Result SC_SetOptions(HSCInstance instance, const TSCOptions& options)
{
    if (!instance)
        return kErrNullArgument;
    const Lock lock{instance->lock};
    StoreThreadOptions(instance->threads, options);
    return CatchOutOfMemory([&] {
        for (HSCConn conn : instance->connections) {
            if (conn)
                ApplyThreadOptions(*conn, instance->threads, options.mask);
        }
        return ApplyProxyOptions(*instance, options);
    });
}

HSCConn SC_CreateConnection(HSCInstance instance)
{
    if (!instance)
        return nullptr;
    const Lock lock{instance->lock};
    const auto slot = std::ranges::find(instance->connections, nullptr);
    if (slot == instance->connections.end()) {
        KORVANE_TRACE(Error, nullptr, "Max connection limit reach\n");
        return nullptr;
    }
    // Without memory the slot stays empty, which is said below.
    IgnoreResult(CatchOutOfMemory([&] {
        *slot = NewConnection(*instance).release();
        return kOk;
    }));
    return *slot;
}

Result SC_ReleaseConnection(HSCInstance instance, HSCConn connection)
{
    if (!instance || !connection)
        return kFailed;
    {
        const Lock lock{instance->lock};
        const auto slot = std::ranges::find(instance->connections, connection);
        if (slot == instance->connections.end()) {
            KORVANE_TRACE(Warning, nullptr, "ConnID not in list: %p\n", static_cast<void*>(connection));
            return kFailed;
        }
        *slot = nullptr;
    }
    EndThreads(*connection);
    delete connection;
    return kOk;
}

Result SC_SetOwner(HSCConn connection, ScConnOwner* owner)
{
    if (!connection)
        return kErrNullArgument;
    connection->owner = owner;
    return kOk;
}

Result SC_SetServer(HSCInstance instance, HSCConn connection, const char* host, const char* user, const char* password,
                    uint16_t port)
{
    if (!SC_BelongsTo(instance, connection))
        return kFailed;
    return HttpResult(HttpClient_SetTarget(connection->http, host, port, user, password, "/", nullptr));
}

Result SC_SetParam(HSCInstance instance, HSCConn connection, const ScParamValue& param)
{
    if (!SC_BelongsTo(instance, connection))
        return kFailed;
    return CatchOutOfMemory([&] {
        const Lock lock{connection->lock};
        std::visit(ParamStore{*connection}, param);
        return kOk;
    });
}

Result SC_SetProxyCredentials(HSCInstance instance, HSCConn connection, const char* user, const char* password)
{
    if (!SC_BelongsTo(instance, connection))
        return kFailed;
    return HttpResult(HttpClient_SetProxyCredentials(connection->http, user, password));
}

Result SC_SetTransportFactory(HSCInstance instance, HSCConn connection, void* context, HttpTransportFactory factory)
{
    if (!SC_BelongsTo(instance, connection))
        return kFailed;
    return HttpResult(HttpClient_SetTransportFactory(connection->http, context, factory));
}

Result SC_SendCommand(HSCInstance instance, HSCConn connection, const ScCommand& command)
{
    return Route(instance, connection, &TSCConn::family, kErrBadArgument,
                 [&](TSCFamilyOps& family) { return family.Command(command); });
}

Result SC_GetStatistics(HSCInstance instance, HSCConn connection, ScByteCounts* counts)
{
    if (!counts)
        return kErrNullArgument;
    *counts = {};
    if (!SC_BelongsTo(instance, connection))
        return kFailed;
    TSCFamilyOps* family = connection->family;
    const bool hasOwnChannels = connection->connCase >= ScCase::Server456K;
    if (family && (hasOwnChannels || connection->protocol != StreamProtocol::Http))
        *counts = family->TakeByteCounts();
    else
        counts->video = HttpClient_TakeByteCount(connection->http);
    return kOk;
}

Result SC_StartTalk(HSCInstance instance, HSCConn connection)
{
    return Route(instance, connection, &TSCConn::talk, kOk, [](TSCFamilyOps& talk) { return talk.StartTalk(); });
}

Result SC_StopTalk(HSCInstance instance, HSCConn connection)
{
    return Route(instance, connection, &TSCConn::talk, kOk, [](TSCFamilyOps& talk) { return talk.StopTalk(); });
}

Result SC_7K_Pause(HSCInstance instance, HSCConn connection)
{
    return RoutePlayback(instance, connection, [](TSCFamilyOps& family) { return family.Pause(); });
}

Result SC_7K_Resume(HSCInstance instance, HSCConn connection)
{
    return RoutePlayback(instance, connection, [](TSCFamilyOps& family) { return family.Resume(); });
}

Result SC_7K_Seek(HSCInstance instance, HSCConn connection, uint32_t seconds)
{
    return RoutePlayback(instance, connection, [&](TSCFamilyOps& family) { return family.Seek(seconds); });
}

Result SC_7K_SetScale(HSCInstance instance, HSCConn connection, double scale)
{
    return RoutePlayback(instance, connection, [&](TSCFamilyOps& family) { return family.SetScale(scale); });
}

Result SC_7K_GetRtspState(HSCInstance instance, HSCConn connection, ScRtspState* state)
{
    if (!state)
        return kErrNullArgument;
    *state = {};
    return RoutePlayback(instance, connection, [&](TSCFamilyOps& family) { return family.GetRtspState(*state); });
}

Result SC_CreateHeaderReader(std::unique_ptr<TSCHeaderReader>* reader, ServerFamily family, StreamProtocol transport)
{
    if (!reader)
        return kErrNullArgument;
    reader->reset();
    return CatchOutOfMemory([&] {
        const auto module = SC_ModuleOfFamily(family);
        if (family == ServerFamily::Server2K || family == ServerFamily::Server3KVideoOnly)
            *reader = std::make_unique<PlainHeaderReader>(transport);
        else if (module && SC_GetModuleEntry(*module).createHeaderReader)
            *reader = SC_GetModuleEntry(*module).createHeaderReader(transport);
        return *reader ? kOk : kErrBadArgument;
    });
}

} // namespace korvane
