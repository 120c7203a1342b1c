#include "support/bench.h"
#include "serverconfig/server_config.h"
#include "support/peers/servers.h"
#include "support/sample_config.h"

using namespace korvane;
using namespace korvane::test;

namespace {

template <typename Operation>
double MillisecondsEach(Operation operation)
{
    constexpr int kRounds = 20;
    if (operation() != kOk)
        throw std::runtime_error{"The operation failed"};
    const double start = WallSeconds();
    for (int round = 0; round < kRounds; ++round)
        IgnoreResult(operation());
    return (WallSeconds() - start) * 1000 / kRounds;
}

} // namespace

int main()
{
    const Nginx web;
    HServerConfig manager = nullptr;
    HServerConfigSlot slot = nullptr;
    IgnoreResult(ServerConfig_Create(&manager, 1, 0, kServerConfigVersion));
    IgnoreResult(ServerConfig_OpenSlot(manager, &slot));
    for (const int keys : {1000, 10000}) {
        const std::string config = SampleConfig("KV3100", 21, keys);
        const std::string size = Format(", %zu KB", config.size() / 1024);
        web.Put("cgi-bin/admin/configfile.cgi", config);
        const double refresh = MillisecondsEach(
            [&] { return ServerConfig_Refresh(slot, {.host = "127.0.0.1", .httpPort = web.Port()}, false); });
        ReportFigure("refresh on loopback" + size, "ms", refresh, "target", 200);

        std::string value;
        ReportFigure("read one value" + size, "ms",
                     MillisecondsEach([&] { return ServerConfig_GetValue(slot, &value, 101, 0); }));
        ReportFigure("write one value" + size, "ms",
                     MillisecondsEach([&] { return ServerConfig_SetValue(slot, "Yard", 101, 0); }));
    }
    IgnoreResult(ServerConfig_Release(&manager));
}
