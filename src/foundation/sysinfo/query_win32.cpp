// Asking a server for its description.
#include "foundation/base/text.h"
#include "foundation/netclient/netclient.h"
#include "foundation/os/os.h"
#include "foundation/sysinfo/models.h"
#include "foundation/sysinfo/sysinfo.h"

namespace korvane {
namespace {

constexpr uint32_t kFetchTimeoutMs = 20000;
constexpr size_t kLargestAnswer = 64 * 1024;

Result ReadAnswer(HNetClientSession session, std::string& answer)
{
    NetReadState state = NetReadState::Data;
    while (state == NetReadState::Data && answer.size() <= kLargestAnswer) {
        char block[1024];
        uint32_t count = 0;
        if (Failed(NetClient_ReadData(session, block, sizeof block, &count, &state)))
            break; // the state is NoRequest then
        answer.append(block, count);
    }
    return state == NetReadState::Complete ? kOk : kNetErrRequestFailed;
}

// The session's time-out holds for each read; this one holds for a server that trickles.
Result FetchInTime(HNetClientSession session, std::string& answer)
{
    const uint32_t startedAt = OSTime_GetTickMs();
    Event done;
    Thread watchdog;
    const auto watch = [&] {
        if (!done.Wait(kFetchTimeoutMs))
            // A request that has just ended has nothing left to abort.
            IgnoreResult(NetClient_AbortRequest(session));
    };
    if (!watchdog.Start(watch))
        return kErrOutOfMemory;
    Result result = NetClient_StartRequest(session, true);
    if (result == kOk)
        result = CatchOutOfMemory([&] { return ReadAnswer(session, answer); });
    done.Set();
    return result != kOk && OSTime_GetTickMs() - startedAt >= kFetchTimeoutMs ? kNetErrTimeout : result;
}

Result Fetch(const TSysInfoQuery& query, TSysInfo& info)
{
    HNetClient manager = nullptr;
    HNetClientSession session = nullptr;
    std::string answer;
    Result result = NetClient_Create(&manager, query.proxy.c_str(), query.proxyBypass.c_str(), kNetClientVersion);
    const NetClientOwner owner{manager};
    if (result == kOk)
        result = NetClient_SetOption(manager, NetClientOption::FixedPassword, query.fixedPassword.c_str());
    if (result == kOk)
        result = NetClient_SetOption(manager, NetClientOption::IgnoreCertificate, query.ignoreCertificate);
    if (result == kOk)
        result = NetClient_AcquireSession(manager, &session);
    const NetRequestType type = query.secure ? NetRequestType::HttpsGet : NetRequestType::HttpGet;
    if (result == kOk)
        result = NetClient_SetRequest(session, type, query.port, kFetchTimeoutMs, nullptr,
                                      {.host = query.host,
                                       .user = query.user,
                                       .password = query.password,
                                       .path = "/cgi-bin/sysinfo.cgi",
                                       .useFixedPassword = query.useFixedPassword});
    if (result == kOk)
        result = FetchInTime(session, answer);
    return result == kOk ? SysInfo_ParseSysInfo(answer, &info) : result;
}

} // namespace

Result SysInfo_FetchSysInfo(const TSysInfoQuery& query, TSysInfo* info)
{
    return info ? CatchOutOfMemory([&] { return Fetch(query, *info); }) : kErrNullArgument;
}

Result SysInfo_QueryServerDesc(const TSysInfoQuery& query, std::string_view model, TServerDesc* desc)
{
    const Result cached = SysInfo_FindInCache(model, desc);
    if (cached == kOk || !desc || query.host.empty())
        return cached;
    TSysInfo info;
    if (const Result result = SysInfo_FetchSysInfo(query, &info); result != kOk)
        return result;
    if (!StartsWithNoCase(info.Model, model.substr(0, kModelKeyLength)))
        return kFailed;
    const Result result = SysInfo_DescFromSysInfo(info, desc, kSysInfoAllFields);
    return result == kOk ? SysInfo_StoreInCache(*desc) : result;
}

} // namespace korvane
