// Managers and connections: their creation and release, and the calls that are merely passed on.
#include "streaming/manager/connection.h"

#include <utility>

namespace korvane {
namespace {

constexpr uint32_t kMaxSlots = 0x10000;
constexpr ScThreadOptions kDefaultThreadOptions{.controlPriority = 120,
                                                .mediaPriority = 255,
                                                .httpPriority = 120,
                                                .connectTimeoutSeconds = 25,
                                                .readWriteTimeoutSeconds = 30};
constexpr uint32_t kPriorityOptions = kScOptionControlPriority | kScOptionMediaPriority | kScOptionHttpPriority;

std::atomic<TalkUploadFactory> talkFactory = nullptr;

bool IsSupportedVersion(uint32_t version)
{
    constexpr uint32_t kMinorBits = 0xFFFF00;
    return SameMajorVersion(version, kStreamMgrVersion) && (version & kMinorBits) <= (kStreamMgrVersion & kMinorBits);
}

uint32_t TransportOption(uint32_t flags)
{
    if (flags & kStreamOptionNoTransportFactory)
        return kScOptionNoTransportFactory;
    return flags & kStreamOptionUseTransportFactory ? kScOptionUseTransportFactory : 0;
}

template <size_t Size>
std::string_view FieldText(const char (&field)[Size])
{
    const std::string_view text{field, Size - 1};
    return text.substr(0, text.find('\0'));
}

// Returns the streaming client's mask bits for what has changed. Under the manager's lock.
uint32_t StoreProxyOptions(TStreamMgr& manager, const TStreamMgrOption& options)
{
    ScProxyOptions& proxy = manager.proxy;
    uint32_t changed = 0;
    const auto given = [&](uint32_t bit, uint32_t clientBit) {
        changed |= options.mask & bit ? clientBit : 0;
        return (options.mask & bit) != 0;
    };
    if (given(kStreamOptionProxyKind, kScOptionUseProxy))
        proxy.use = options.proxyKind == 1;
    if (given(kStreamOptionProxyPort, kScOptionProxyAddress))
        proxy.port = static_cast<uint16_t>(options.proxyPort);
    if (given(kStreamOptionProxyHost, kScOptionProxyAddress))
        proxy.host = FieldText(options.proxyHost);
    if (given(kStreamOptionProxyBypass, kScOptionProxyBypass))
        proxy.bypass = options.proxyBypass != 0;
    if (given(kStreamOptionBypassCount, kScOptionBypassList))
        manager.bypassCount = options.bypassCount;
    if (options.mask & kStreamOptionBypassList) {
        proxy.bypassList.clear();
        // A count that cannot be right leaves the list empty, which the streaming client refuses.
        const bool readable = options.bypassList && manager.bypassCount <= kHttpMaxBypassEntries;
        for (uint32_t index = 0; readable && index < manager.bypassCount; ++index)
            proxy.bypassList.emplace_back(FieldText(options.bypassList[index]));
    }
    return changed;
}

void DestroyConnection(HStreamMgrConn conn)
{
    // Clean-up: a connection is closed and released even if its client says otherwise.
    IgnoreResult(StreamMgr_Disconnect(conn));
    if (conn->talk)
        conn->talk->Release();
    IgnoreResult(SC_ReleaseConnection(conn->instance, conn->sc));
    delete conn;
}

// The watchdog first, then the connections, then the streaming client that they use.
void DestroyManager(HStreamMgr manager)
{
    StreamMgr_EndWatchdog(*manager);
    for (HStreamMgrConn conn : manager->slots) {
        if (conn)
            DestroyConnection(conn);
    }
    IgnoreResult(SC_Deinit(&manager->instance));
    delete manager;
}

// Runs a call of the talk module; `otherwise` is the result when none is registered.
template <typename Call>
Result WithTalk(HStreamMgrConn conn, Result otherwise, Call call)
{
    if (!conn)
        return kErrNullArgument;
    return conn->talk ? CatchOutOfMemory([&] { return call(*conn->talk); }) : otherwise;
}

} // namespace

TStreamMgrConn::TStreamMgrConn(TStreamMgr& owner, HSCConn client)
    : manager{owner}, instance{owner.instance}, sc{client}, receiver{[this] {
          return stopRequested || SC_IsStopping(sc);
      }}
{
    settings.callbacks = owner.callbacks;
    if (const TalkUploadFactory factory = talkFactory)
        talk = factory(*this);
}

ControlCallbacks TStreamMgrConn::Callbacks()
{
    const Lock guard{lock};
    return settings.callbacks;
}

Result TStreamMgrConn::Report(const StreamMgrStatus& status)
{
    return Callbacks().Report(status);
}

void StreamMgr_RegisterTalkUpload(TalkUploadFactory factory)
{
    talkFactory = factory;
}

Result StreamMgr_Create(HStreamMgr* manager, uint32_t slots, StreamMgrStatusCallback statusCallback,
                        StreamMgrFrameCallback frameCallback, uint32_t supportedCodecs, uint32_t flags,
                        uint32_t version)
{
    if (!manager)
        return kErrNullArgument;
    *manager = nullptr;
    if (!IsSupportedVersion(version))
        return kErrBadVersion;
    if (slots > kMaxSlots)
        return kErrBadArgument;
    return CatchOutOfMemory([&] {
        StreamMgrOwner created{new TStreamMgr};
        TStreamMgr& made = *created.get();
        made.callbacks = {.status = statusCallback, .frame = frameCallback};
        made.supportedCodecs = CodecSet::FromWire(supportedCodecs);
        made.slots.resize(slots);
        // Each connection may need a second one, to read a page while its stream runs.
        if (Failed(SC_Initial(&made.instance, kSCVersion, 2 * slots)))
            return kFailed;
        const uint32_t mask =
            kPriorityOptions | kScOptionConnectTimeout | kScOptionReadWriteTimeout | TransportOption(flags);
        if (const Result result = SC_SetOptions(made.instance, {mask, kDefaultThreadOptions}); Failed(result))
            return result;
        *manager = created.release();
        return kOk;
    });
}

Result StreamMgr_SetSupportedCodecs(HStreamMgr manager, CodecSet supportedCodecs)
{
    if (!manager)
        return kErrNullArgument;
    manager->supportedCodecs = supportedCodecs;
    return kOk;
}

Result StreamMgr_Release(HStreamMgr* manager)
{
    if (!manager || !*manager)
        return kErrNullArgument;
    DestroyManager(*manager);
    *manager = nullptr;
    return kOk;
}

Result StreamMgr_SetOptions(HStreamMgr manager, const TStreamMgrOption* options)
{
    if (!manager || !options)
        return kErrNullArgument;
    return CatchOutOfMemory([&] {
        TSCOptions client{kPriorityOptions | TransportOption(options->mask), kDefaultThreadOptions};
        client.threads.connectTimeoutSeconds = options->connectTimeoutSeconds;
        client.threads.readWriteTimeoutSeconds = options->readWriteTimeoutSeconds;
        if (options->mask & kStreamOptionConnectTimeout)
            client.mask |= kScOptionConnectTimeout;
        if (options->mask & kStreamOptionReadWriteTimeout)
            client.mask |= kScOptionReadWriteTimeout;
        {
            const Lock lock{manager->lock};
            client.mask |= StoreProxyOptions(*manager, *options);
            client.proxy = manager->proxy;
        }
        return SC_SetOptions(manager->instance, client);
    });
}

Result StreamMgr_CreateConnection(HStreamMgr manager, HStreamMgrConn* connection)
{
    if (!manager || !connection)
        return kErrNullArgument;
    *connection = nullptr;
    const Lock lock{manager->lock};
    const auto slot = std::ranges::find(manager->slots, nullptr);
    if (slot == manager->slots.end())
        return kStreamErrNoFreeSlot;
    const HSCConn client = SC_CreateConnection(manager->instance);
    if (!client)
        return kFailed;
    const Result result = CatchOutOfMemory([&] {
        *connection = *slot = new TStreamMgrConn{*manager, client};
        return SC_SetOwner(client, *slot);
    });
    if (Failed(result))
        // Clean-up: a connection is closed and released even if its client says otherwise.
        IgnoreResult(SC_ReleaseConnection(manager->instance, client));
    return result;
}

Result StreamMgr_ReleaseConnection(HStreamMgr manager, HStreamMgrConn* connection)
{
    if (!manager || !connection || !*connection)
        return kErrNullArgument;
    {
        // Once the watchdog has let go and the slot is empty, it cannot find the connection again.
        const Lock serving{manager->serving};
        const Lock lock{manager->lock};
        const auto slot = std::ranges::find(manager->slots, *connection);
        if (slot == manager->slots.end())
            return kErrBadArgument;
        *slot = nullptr;
    }
    DestroyConnection(*connection);
    *connection = nullptr;
    return kOk;
}

void StreamMgr_Close(HStreamMgr manager)
{
    IgnoreResult(StreamMgr_Release(&manager));
}

void StreamMgr_CloseConnection(HStreamMgrConn connection)
{
    IgnoreResult(StreamMgr_ReleaseConnection(&connection->manager, &connection));
}

Result StreamMgr_ForceIntra(HStreamMgrConn connection)
{
    if (!connection)
        return kErrNullArgument;
    // A key frame is asked for again at the next interval.
    IgnoreResult(SC_SendCommand(connection->instance, connection->sc, {ScCommandCode::ForceIntra}));
    return kOk;
}

Result StreamMgr_GetBitRate(HStreamMgrConn connection, uint32_t* videoBytes, uint32_t* audioBytes)
{
    if (!connection || !videoBytes || !audioBytes)
        return kErrNullArgument;
    ScByteCounts counts;
    const Result result = SC_GetStatistics(connection->instance, connection->sc, &counts);
    *videoBytes = counts.video;
    *audioBytes = counts.audio;
    return result;
}

Result StreamMgr_RtspPause(HStreamMgrConn connection)
{
    return connection ? SC_7K_Pause(connection->instance, connection->sc) : kErrNullArgument;
}

Result StreamMgr_RtspPlay(HStreamMgrConn connection)
{
    return connection ? SC_7K_Resume(connection->instance, connection->sc) : kErrNullArgument;
}

Result StreamMgr_RtspSeek(HStreamMgrConn connection, uint32_t position)
{
    constexpr uint32_t kWholeRange = 10000;
    if (!connection)
        return kErrNullArgument;
    std::unique_lock lock{connection->lock};
    const SdpRange range = connection->run.range;
    lock.unlock();
    const double seconds = range.start + (range.end - range.start) * std::min(position, kWholeRange) / kWholeRange;
    return SC_7K_Seek(connection->instance, connection->sc, StreamMgr_WholeSeconds(seconds));
}

Result StreamMgr_StartTalk(HStreamMgrConn connection)
{
    return WithTalk(connection, kFailed, [](TalkUpload& talk) { return talk.Start(); });
}

Result StreamMgr_SendTalkData(HStreamMgrConn connection, const MediaFrame& frame)
{
    return WithTalk(connection, kErrNullArgument, [&](TalkUpload& talk) { return talk.Send(frame); });
}

Result StreamMgr_StopTalk(HStreamMgrConn connection)
{
    return WithTalk(connection, kOk, [](TalkUpload& talk) { return talk.Stop(); });
}

} // namespace korvane
