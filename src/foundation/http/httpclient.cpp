#include "foundation/http/httpclient.h"

#include "foundation/base/trace.h"
#include "foundation/http/connection.h"
#include "foundation/net/url.h"

#include <algorithm>

namespace korvane {
namespace {

const char* OrEmpty(const char* text)
{
    return text ? text : "";
}

bool Fits(const char* text, size_t limit)
{
    const std::string_view view = OrEmpty(text);
    return view.size() <= limit && !HasControlCharacter(view);
}

bool FitsHost(const char* host)
{
    return Fits(host, kHttpMaxHost) && IsPlainHost(OrEmpty(host));
}

// A password only ever travels encoded or hashed, so any character may be in it.
bool FitsLogin(const char* user, const char* password)
{
    return Fits(user, kHttpMaxCredential) && std::string_view{OrEmpty(password)}.size() <= kHttpMaxCredential;
}

// Runs `change` on a manager or connection under its lock.
template <typename Record, typename Change>
Result Locked(Record* record, Change change)
{
    if (!record)
        return kFailed;
    const auto run = [&] {
        const Lock guard{record->lock};
        change();
        return kOk;
    };
    return CatchOutOfMemory(run, kFailed);
}

template <typename Callback>
Result SetCallback(HHttpClientConn connection, Callback HttpCallbacks::*slot, Callback callback,
                   void* HttpCallbacks::*contextSlot, void* context)
{
    return Locked(connection, [&] {
        connection->callbacks.*slot = callback;
        connection->callbacks.*contextSlot = context;
    });
}

Result Stop(HHttpClientConn connection, bool wait)
{
    if (!connection)
        return kFailed;
    connection->Stop(wait);
    return kOk;
}

} // namespace

Result THttpClientConn::ChangeTarget(const char* host, uint16_t port, const char* user, const char* password,
                                     const char* path, const char* extra)
{
    if (!FitsHost(host) || !FitsLogin(user, password) || !Fits(path, kHttpMaxPath) || !Fits(extra, kHttpMaxPath))
        return kFailed;
    return Locked(this, [&] {
        HttpTarget& target = settings.target;
        const std::pair<std::string&, const char*> texts[] = {
            {target.host, host}, {target.login.user, user}, {target.login.password, password},
            {target.path, path}, {target.extra, extra},
        };
        for (const auto& [stored, given] : texts) {
            if (given)
                stored = given;
        }
        if (port != 0)
            target.port = port;
    });
}

Result HttpClient_Initial(HHttpClientMgr* manager, uint32_t capacity, const void* logObject)
{
    if (!manager)
        return kFailed;
    *manager = nullptr;
    std::unique_ptr<THttpClientMgr> created{new (std::nothrow) THttpClientMgr};
    if (!created || !created->runtime.Ok()) {
        KORVANE_TRACE(Error, logObject, created ? "Startup winsock failed\n" : "Handle NULL\n");
        return kFailed;
    }
    created->capacity = capacity;
    created->logObject = logObject;
    *manager = created.release();
    return kOk;
}

Result HttpClient_Release(HHttpClientMgr* manager)
{
    if (!manager)
        return kFailed;
    if (!*manager)
        return kOk;
    auto& connections = (*manager)->connections;
    if (std::ranges::any_of(connections, &THttpClientConn::OnWorker))
        return kFailed;
    for (const auto& connection : connections)
        connection->Stop(false);
    while (!connections.empty()) {
        HHttpClientConn last = connections.back().get();
        // None of them runs on a worker now, so each release succeeds.
        IgnoreResult(HttpClient_ReleaseConnection(*manager, &last));
    }
    delete *manager;
    *manager = nullptr;
    return kOk;
}

Result HttpClient_CreateConnection(HHttpClientMgr manager, HHttpClientConn* connection)
{
    if (!connection)
        return kFailed;
    *connection = nullptr;
    // The outcome is whether a connection was made.
    IgnoreResult(Locked(manager, [&] {
        if (manager->connections.size() >= manager->capacity) {
            KORVANE_TRACE(Error, manager->logObject, "connection exceed: %u\n", manager->capacity);
            return;
        }
        *connection = manager->connections.emplace_back(std::make_unique<THttpClientConn>(*manager)).get();
    }));
    return *connection ? kOk : kFailed;
}

Result HttpClient_ReleaseConnection(HHttpClientMgr manager, HHttpClientConn* connection)
{
    if (!manager || !connection || !*connection) {
        KORVANE_TRACE(Error, nullptr, "Handle NULL\n");
        return kFailed;
    }
    std::unique_ptr<THttpClientConn> released;
    // The outcome is whether the connection was found and taken out.
    IgnoreResult(Locked(manager, [&] {
        const auto found = std::ranges::find(manager->connections, *connection, &std::unique_ptr<THttpClientConn>::get);
        if (found == manager->connections.end()) {
            KORVANE_TRACE(Error, manager->logObject, "Unknown connection: %p\n", static_cast<void*>(*connection));
        } else if (!(*found)->OnWorker()) {
            released = std::move(*found);
            manager->connections.erase(found);
        }
    }));
    if (!released)
        return kFailed;
    released.reset(); // the last callbacks may still use the caller's handle
    *connection = nullptr;
    return kOk;
}

Result HttpClient_SetProxy(HHttpClientMgr manager, bool enabled, const char* host, uint16_t port, bool bypassEnabled,
                           std::span<const std::string> bypassList)
{
    if ((enabled && (!host || !FitsHost(host))) || bypassList.size() > kHttpMaxBypassEntries)
        return kFailed;
    return Locked(manager, [&] {
        HttpProxySettings& proxy = manager->settings.proxy;
        if (enabled) {
            proxy.host = host;
            proxy.port = port;
        }
        if (!bypassList.empty())
            proxy.bypassPrefixes.assign(bypassList.begin(), bypassList.end());
        proxy.enabled = enabled;
        proxy.bypassEnabled = bypassEnabled;
    });
}

Result HttpClient_SetUseTransportFactory(HHttpClientMgr manager, bool use)
{
    return Locked(manager, [&] { manager->settings.useFactory = use; });
}

Result HttpClient_SetHeaderHook(HHttpClientMgr manager, HttpHeaderHook hook)
{
    return Locked(manager, [&] { manager->settings.headerHook = hook; });
}

Result HttpClient_SetTarget(HHttpClientConn connection, const char* host, uint16_t port, const char* user,
                            const char* password, const char* path, const char* extra)
{
    return connection ? connection->ChangeTarget(OrEmpty(host), port, OrEmpty(user), OrEmpty(password), OrEmpty(path),
                                                 OrEmpty(extra))
                      : kFailed;
}

Result HttpClient_UpdateTarget(HHttpClientConn connection, const char* host, uint16_t port, const char* user,
                               const char* password, const char* path, const char* extra)
{
    return connection ? connection->ChangeTarget(host, port, user, password, path && *path ? path : nullptr, extra)
                      : kFailed;
}

Result HttpClient_SetURL(HHttpClientConn connection, const char* path, const char* extra)
{
    return connection ? connection->ChangeTarget(nullptr, 0, nullptr, nullptr, OrEmpty(path), extra) : kFailed;
}

Result HttpClient_GetCredentials(HHttpClientConn connection, std::string* user, std::string* password)
{
    if (!user || !password)
        return kFailed;
    return Locked(connection, [&] {
        *user = connection->settings.target.login.user;
        *password = connection->settings.target.login.password;
    });
}

Result HttpClient_SetProxyCredentials(HHttpClientConn connection, const char* user, const char* password)
{
    if (!FitsLogin(user, password))
        return kFailed;
    return Locked(connection, [&] { connection->settings.target.proxyLogin = {OrEmpty(user), OrEmpty(password)}; });
}

Result HttpClient_SetParams(HHttpClientConn connection, const HttpClientParams& params)
{
    return Locked(connection, [&] {
        HttpRequestSettings& settings = connection->settings;
        if (params.mask & kHttpParamPriority)
            connection->worker.SetPriority(params.priority);
        if (params.mask & kHttpParamConnectTimeout)
            settings.connectTimeoutSeconds = params.connectTimeoutSeconds;
        if (params.mask & kHttpParamReceiveTimeout)
            settings.receiveTimeoutSeconds = params.receiveTimeoutSeconds;
        if (params.mask & kHttpParamSecure)
            settings.target.secure = params.secure;
        if (params.mask & kHttpParamOwnerWord)
            settings.ownerWord = params.ownerWord;
    });
}

Result HttpClient_SetRTSPTunnel(HHttpClientConn connection, bool rtsp)
{
    return Locked(connection, [&] { connection->settings.target.rtspTunnel = rtsp; });
}

Result HttpClient_SetRequestKind(HHttpClientConn connection, HttpRequestKind kind)
{
    if (kind > HttpRequestKind::Post)
        return kFailed;
    return Locked(connection, [&] { connection->settings.target.kind = kind; });
}

Result HttpClient_SetSessionCookie(HHttpClientConn connection, const char* cookie)
{
    if (!Fits(cookie, kHttpMaxCookie))
        return kFailed;
    return Locked(connection, [&] { connection->settings.target.cookie = OrEmpty(cookie); });
}

Result HttpClient_SetTunnelFlag(HHttpClientConn connection, uint32_t)
{
    return connection ? kOk : kFailed;
}

Result HttpClient_SetForceIPv4(HHttpClientConn connection, bool ipv4Only)
{
    return Locked(connection, [&] { connection->settings.ipv4Only = ipv4Only; });
}

Result HttpClient_SetTransportFactory(HHttpClientConn connection, void* context, HttpTransportFactory factory)
{
    return Locked(connection, [&] {
        connection->settings.factory = factory;
        connection->settings.factoryContext = context;
    });
}

Result HttpClient_SetDataCallback(HHttpClientConn connection, HttpDataCallback callback, void* context)
{
    return SetCallback(connection, &HttpCallbacks::data, callback, &HttpCallbacks::dataContext, context);
}

Result HttpClient_SetBufferCallback(HHttpClientConn connection, HttpBufferCallback callback, void* context)
{
    return SetCallback(connection, &HttpCallbacks::buffer, callback, &HttpCallbacks::bufferContext, context);
}

Result HttpClient_SetStatusCallback(HHttpClientConn connection, HttpStatusCallback callback, void* context)
{
    return SetCallback(connection, &HttpCallbacks::status, callback, &HttpCallbacks::statusContext, context);
}

Result HttpClient_SetSocketCallback(HHttpClientConn connection, HttpSocketCallback callback, void* context)
{
    return SetCallback(connection, &HttpCallbacks::socket, callback, &HttpCallbacks::socketContext, context);
}

Result HttpClient_SetHeaderCallback(HHttpClientConn connection, HttpHeaderCallback callback, void* context)
{
    return SetCallback(connection, &HttpCallbacks::header, callback, &HttpCallbacks::socketContext, context);
}

Result HttpClient_CallHeaderCallback(HHttpClientConn connection, const char* text)
{
    if (!connection || !text)
        return kFailed;
    const HttpCallbacks callbacks = connection->Callbacks();
    return callbacks.header ? callbacks.header(callbacks.dataContext, text) : kOk;
}

Result HttpClient_Start(HHttpClientConn connection, HttpStartMode mode, bool rawDelivery)
{
    return connection ? CatchOutOfMemory([&] { return connection->Start(mode, rawDelivery); }, kFailed) : kFailed;
}

Result HttpClient_Stop(HHttpClientConn connection)
{
    return Stop(connection, true);
}

Result HttpClient_RequestStop(HHttpClientConn connection)
{
    return Stop(connection, false);
}

uint32_t HttpClient_TakeByteCount(HHttpClientConn connection)
{
    return connection ? connection->byteCount.exchange(0) : 0;
}

} // namespace korvane
