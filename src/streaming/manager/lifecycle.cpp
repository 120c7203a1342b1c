// Connects, disconnects and the watchdog. An event cannot restart the connection whose thread it runs on, so it leaves
// a request, and the watchdog's thread carries that out. The watchdog also sends every StreamStatus::Closed.
//
// A stream that plays gives the watchdog nothing to do, so its thread comes with a duty and ends once it has had none
// for kWatchdogIdleMs. Every change that may give it one wakes it through StreamMgr_WakeWatchdog, which starts the
// thread again when it has gone.
#include "foundation/base/trace.h"
#include "foundation/os/clock.h"
#include "streaming/manager/connection.h"

namespace korvane {
namespace {

constexpr uint32_t kCloseNoticeDelayMs = 32;
constexpr ThreadOptions kWatchdogOptions{.stackSize = 307200, .priority = 247};
// More than the longest honest way to a picture: over to IPv4, a second detection, every protocol, and without audio.
constexpr uint32_t kMaxFruitlessRuns = 10;

// Under the connection's lock.
void BeginClosing(TStreamMgrConn& conn)
{
    conn.phase = ConnPhase::Closing;
    conn.request = ConnRequest::None;
    conn.closeTimeMs = OSTime_GetTickMs();
    StreamMgr_WakeWatchdog(conn.manager);
}

Result OpenRun(TStreamMgrConn& conn)
{
    conn.receiver.Reset();
    bool detect = false;
    {
        const Lock lock{conn.lock};
        conn.run = {};
        conn.settings.sipTalk = false;
        // Options of our own client fail only without one.
        IgnoreResult(SC_SetTransportFactory(conn.instance, conn.sc, conn.settings.transportContext,
                                            conn.settings.transportFactory));
        detect = StreamMgr_NeedDetection(conn.settings, conn.detected).detect;
    }
    return detect ? StreamMgr_StartDetection(conn) : StreamMgr_ConnectNow(conn);
}

// Our own reconnects come without a pause, so a server must not be able to ask for them for ever.
bool MayReconnect(TStreamMgrConn& conn)
{
    const Lock lock{conn.lock};
    conn.fruitlessRuns = conn.receiver.HasDeliveredFrames() ? 0 : conn.fruitlessRuns + 1;
    return conn.fruitlessRuns < kMaxFruitlessRuns;
}

void Reconnect(TStreamMgrConn& conn)
{
    const Result result = MayReconnect(conn) ? StreamMgr_OpenRun(conn) : kStreamErrConnectFailed;
    if (result == kOk)
        return;
    if (!conn.stopRequested)
        conn.ReportFailure(result);
    const Lock lock{conn.lock};
    BeginClosing(conn);
}

enum class Duty { None, Stop, Reconnect, ReportClosed, RequestIntra };

// Claims what is due now. Where something will be due later, `waitMs` is cut down to that.
Duty NextDuty(TStreamMgrConn& conn, uint32_t& waitMs)
{
    const Lock lock{conn.lock};
    const uint32_t now = OSTime_GetTickMs();
    const auto isOver = [&](uint32_t since, uint32_t period) {
        const uint32_t elapsed = now - since;
        if (elapsed <= period)
            waitMs = std::min(waitMs, std::min(period - elapsed, kWaitForever - 1) + 1);
        return elapsed > period;
    };

    if (conn.phase == ConnPhase::Closing && isOver(conn.closeTimeMs, kCloseNoticeDelayMs)) {
        conn.phase = ConnPhase::Closed;
        return Duty::ReportClosed;
    }
    switch (conn.request) {
    case ConnRequest::Reconnect: conn.request = ConnRequest::StoppingToReconnect; return Duty::Stop;
    case ConnRequest::Disconnect: conn.request = ConnRequest::Disconnecting; return Duty::Stop;
    case ConnRequest::ConnectAgain: conn.request = ConnRequest::None; return Duty::Reconnect;
    default: break;
    }
    const uint32_t interval = conn.settings.intraIntervalMs;
    if (interval != 0 && conn.run.running && isOver(conn.run.lastIntraRequestMs, interval)) {
        conn.run.lastIntraRequestMs = now;
        return Duty::RequestIntra;
    }
    return Duty::None;
}

// Returns how long the connection can be left alone.
uint32_t Serve(TStreamMgrConn& conn)
{
    uint32_t waitMs = kWaitForever;
    switch (NextDuty(conn, waitMs)) {
    case Duty::None: return waitMs;
    case Duty::Stop: StreamMgr_StopRun(conn); break;
    case Duty::Reconnect: Reconnect(conn); break;
    case Duty::ReportClosed: conn.Notify(stream_status::Closed{}); break;
    case Duty::RequestIntra:
        if (conn.receiver.HasPredictiveVideo())
            // A key frame is asked for again at the next interval.
            IgnoreResult(StreamMgr_ForceIntra(&conn));
        break;
    }
    return 0;
}

// False when a wake has come since the watchdog last looked: then it goes on.
bool MayWatchdogEnd(TStreamMgr& manager)
{
    const Lock lock{manager.watchdogLock};
    if (manager.wakeUp.IsSet())
        return false;
    manager.watchdogOn = false;
    return true;
}

// Serves every connection once. Returns how long all of them can be left alone.
uint32_t ServeAll(TStreamMgr& manager)
{
    uint32_t waitMs = kWaitForever;
    for (size_t slot = 0; slot < manager.slots.size(); ++slot) {
        const Lock serving{manager.serving};
        std::unique_lock lock{manager.lock};
        TStreamMgrConn* conn = manager.slots[slot];
        lock.unlock();
        if (conn)
            waitMs = std::min(waitMs, Serve(*conn));
    }
    return waitMs;
}

void WatchdogThread(TStreamMgr& manager)
{
    while (!manager.exiting) {
        const uint32_t waitMs = ServeAll(manager);
        const bool idle = waitMs == kWaitForever;
        if (!manager.wakeUp.Wait(idle ? kWatchdogIdleMs : waitMs) && idle && MayWatchdogEnd(manager))
            return;
    }
}

// Under the watchdog's lock.
void StartWatchdog(TStreamMgr& manager)
{
    // The body of the last start has decided to end, and is about to return.
    manager.watchdog.Join();
    manager.watchdogOn = manager.watchdog.Start([&manager] { WatchdogThread(manager); }, kWatchdogOptions);
    // Without a thread the duty waits for the next wake, which tries again.
    if (!manager.watchdogOn)
        KORVANE_TRACE(Error, &manager, "no thread for the watchdog\n");
}

} // namespace

void StreamMgr_WakeWatchdog(TStreamMgr& manager)
{
    const Lock lock{manager.watchdogLock};
    manager.wakeUp.Set();
    if (!manager.watchdogOn && !manager.exiting)
        StartWatchdog(manager);
}

void StreamMgr_EndWatchdog(TStreamMgr& manager)
{
    {
        const Lock lock{manager.watchdogLock};
        manager.exiting = true;
    }
    manager.wakeUp.Set();
    manager.watchdog.Join();
}

Result StreamMgr_OpenRun(TStreamMgrConn& conn)
{
    return CatchOutOfMemory([&] { return OpenRun(conn); });
}

void StreamMgr_StopRun(TStreamMgrConn& conn)
{
    if (conn.talk) {
        // Stopping talk is best effort: the run ends in any case.
        IgnoreResult(CatchOutOfMemory([&] { return conn.talk->Stop(); }));
    }
    IgnoreResult(SC_Disconnect(conn.instance, conn.sc));
}

void StreamMgr_CatchUpWithStop(TStreamMgrConn& conn)
{
    if (conn.stopRequested)
        // A stop of our own client cannot be refused.
        IgnoreResult(SC_Disconnect(conn.instance, conn.sc));
}

void StreamMgr_OnRunEnded(TStreamMgrConn& conn)
{
    const Lock lock{conn.lock};
    conn.run.running = false;
    conn.settings.sessionId = 0;
    if (conn.request == ConnRequest::Reconnect || conn.request == ConnRequest::StoppingToReconnect) {
        conn.request = ConnRequest::ConnectAgain;
        StreamMgr_WakeWatchdog(conn.manager);
    } else {
        BeginClosing(conn);
    }
}

void StreamMgr_AskWatchdog(TStreamMgrConn& conn, ConnRequest request)
{
    const Lock lock{conn.lock};
    if (conn.stopRequested || conn.phase == ConnPhase::Closed)
        return;
    // The run may have ended while the control was being asked.
    const bool hasEnded = conn.phase == ConnPhase::Closing || conn.request == ConnRequest::ConnectAgain;
    if (!hasEnded) {
        conn.request = request;
    } else if (request == ConnRequest::Reconnect) {
        conn.phase = ConnPhase::Open;
        conn.request = ConnRequest::ConnectAgain;
    } else {
        BeginClosing(conn);
    }
    StreamMgr_WakeWatchdog(conn.manager);
}

void StreamMgr_DropReconnect(TStreamMgrConn& conn)
{
    // The stop that the reconnect began with still has to happen.
    const Lock lock{conn.lock};
    if (conn.request == ConnRequest::Reconnect)
        conn.request = ConnRequest::Disconnect;
    else if (conn.request == ConnRequest::StoppingToReconnect)
        conn.request = ConnRequest::Disconnecting;
}

Result StreamMgr_Connect(HStreamMgrConn connection)
{
    if (!connection)
        return kErrNullArgument;
    TStreamMgrConn& conn = *connection;
    {
        const Lock lock{conn.lock};
        if (conn.phase != ConnPhase::Closed)
            return kStreamErrBusy;
        conn.phase = ConnPhase::Open;
        conn.stopRequested = false;
        conn.redetected = false;
        conn.fruitlessRuns = 0;
    }
    // Options of our own client fail only without one.
    IgnoreResult(SC_SetParam(conn.instance, conn.sc, sc_param::ForceIpv4{false}));
    const Result result = StreamMgr_OpenRun(conn);
    if (result != kOk) {
        const Lock lock{conn.lock};
        conn.phase = ConnPhase::Closed;
        conn.request = ConnRequest::None;
    }
    return result;
}

Result StreamMgr_Disconnect(HStreamMgrConn connection)
{
    if (!connection)
        return kErrNullArgument;
    TStreamMgrConn& conn = *connection;
    {
        const Lock lock{conn.lock};
        conn.stopRequested = true;
        conn.run.running = false;
        if (conn.request == ConnRequest::ConnectAgain)
            BeginClosing(conn);
        conn.request = ConnRequest::None;
    }
    StreamMgr_StopRun(conn);
    return kOk;
}

} // namespace korvane
