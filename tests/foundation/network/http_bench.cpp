// The HTTP client's rate beside curl's, its memory, and how soon a stop takes effect.
#include "foundation/http/connection.h"
#include "foundation/http/httpclient.h"
#include "foundation/os/os.h"
#include "support/bench.h"
#include "support/peers/scripted_server.h"
#include "support/peers/servers.h"

#include <algorithm>

using namespace korvane;
using namespace korvane::test;

int main()
{
    // Must match the 2 GB given to truncate below. It serves curl's figures; the client's own
    // figures use the bytes it counted.
    constexpr double kMegabytes = 2048;
    static uint8_t storage[64 * 1024];
    // These are static so that the callbacks, which are lambdas without captures, can reach them.
    static THttpRecvBuffer buffer{.start = storage, .capacity = sizeof storage};
    static Event ended;

    HHttpClientMgr manager = nullptr;
    HHttpClientConn connection = nullptr;
    IgnoreResult(HttpClient_Initial(&manager, 1, nullptr));
    IgnoreResult(HttpClient_CreateConnection(manager, &connection));
    // The same buffer is lent again and again and no data callback is set: the body is counted and
    // dropped.
    IgnoreResult(HttpClient_SetBufferCallback(
        connection, [](void*) { return &buffer; }, nullptr));
    IgnoreResult(HttpClient_SetStatusCallback(
        connection,
        [](void*, HttpStatus status) {
            if (status == HttpStatus::RequestEnded)
                ended.Set();
        },
        nullptr));
    const auto start = [&](uint16_t port) {
        IgnoreResult(HttpClient_SetTarget(connection, "127.0.0.1", port, nullptr, nullptr, "/large", nullptr));
        IgnoreResult(HttpClient_Start(connection, HttpStartMode::ReadBody, false));
    };

    const Nginx nginx;
    // truncate makes a file with a length and no stored data, so the disk has little part in the
    // figures.
    Output("truncate -s 2G " + Quoted(nginx.File("large")));
    const std::string curl = "curl -sf -o /dev/null http://127.0.0.1:" + std::to_string(nginx.Port()) + "/large";
    TimeCommand(curl); // fills the page cache
    const CommandTime theirs = TimeCommand(curl);

    // The starting values are taken after curl's runs, so that those do not count as the client's
    // time.
    const double memory = ResidentMegabytes(), cpu = CpuSeconds(), wall = WallSeconds();
    start(nginx.Port());
    ended.Wait();
    const double received = HttpClient_TakeByteCount(connection) / 1048576.0;
    ReportFigure("HTTP body on loopback", "MB/s", received / (WallSeconds() - wall), "curl",
                 kMegabytes / theirs.wallSeconds);
    ReportFigure("HTTP body per CPU second", "MB", received / (CpuSeconds() - cpu), "curl",
                 kMegabytes / theirs.cpuSeconds);
    ReportFigure("memory grown during 2 GB", "MB", ResidentMegabytes() - memory);
    Output("rm " + Quoted(nginx.File("large")));

    // This server takes the request and says nothing, so the stop finds the client waiting for an
    // answer.
    const ScriptedServer silent{[](const ScriptedServer::Client& client) { client.StaySilent(); }};
    double slowest = 0;
    // Ten delays from 5 to 122 ms spread the stop over different moments of a wait; the slowest
    // one is reported.
    for (uint32_t delayMs = 5; delayMs < 130; delayMs += 13) {
        start(silent.Port());
        OSThread_Sleep(delayMs);
        const double stoppedAt = WallSeconds();
        connection->Stop(true);
        ended.Wait();
        // Measured up to the RequestEnded callback, not just to the return of Stop.
        slowest = std::max(slowest, WallSeconds() - stoppedAt);
    }
    ReportFigure("slowest stop", "ms", slowest * 1000, "target", 200);
    IgnoreResult(HttpClient_Release(&manager));
}
