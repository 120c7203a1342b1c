// The core's own records, shared by the files of this folder only.
//
// Lock order: the instance's lock, then a connection's. Neither is held across an event or a family's Start or Stop.
#pragma once

#include "foundation/os/sync.h"
#include "streaming/client/sc_family.h"

#include <atomic>

namespace korvane {

inline constexpr size_t kScModuleCount = static_cast<size_t>(ScModule::Count);
// What a family's request keeps of an answer: as much as an RTSP answer may hold, since a description that is
// fetched over HTTP is one.
inline constexpr size_t kScMaxAnswer = 64 * 1024;
// What SC_HttpGet keeps of a page, which its completion gets as a copy on the HTTP client's stack.
inline constexpr size_t kScMaxPage = 16383;

// Beside the ScActivity bits: while one of these calls runs, the connection cannot count as stopped.
inline constexpr uint32_t kScStartCall = 0x100;
inline constexpr uint32_t kScStopCall = 0x200;

struct TSCInstance {
    HHttpClientMgr http = nullptr;

    CritSec lock;
    std::vector<HSCConn> connections; // null is a free slot
    ScThreadOptions threads;
    ScProxyOptions proxy;
};

struct ScGetState {
    TSCGetRequest request;
    std::optional<ESCEvent> failure;
    bool accepted = false;
};

struct TSCConn {
    explicit TSCConn(TSCInstance& parent) : instance{parent} {}

    TSCFamilyOps* Module(ScModule module) const { return modules[static_cast<size_t>(module)].get(); }

    TSCInstance& instance;
    HHttpClientConn http = nullptr;
    std::array<std::unique_ptr<TSCFamilyOps>, kScModuleCount> modules;

    std::atomic<ScConnOwner*> owner = nullptr;
    std::atomic<TSCFamilyOps*> family = nullptr; // null for the 2K family
    std::atomic<TSCFamilyOps*> talk = nullptr;
    std::atomic<ScCase> connCase = ScCase::None;
    std::atomic<StreamProtocol> protocol = StreamProtocol::Http;
    std::atomic<ScState> state = ScState::Stopped; // written under the lock
    std::atomic<bool> mediaReported = false;
    std::atomic<bool> getting = false; // the request under way is a one-shot GET

    CritSec lock;
    Condition requestEnded;
    TSCConnectParam param;
    ScSettings settings;
    ScThreadOptions threads;
    uint32_t activities = 0;
    uint32_t httpRequests = 0; // counted until the end of each has been dealt with
    bool stopIssued = false;
    bool releasing = false;

    // Prepared before a request starts; from then on the HTTP client's thread's.
    ScGetState get;
    std::string answer;
    bool answerCut = false;
    bool endedAtLimit = false; // we stopped the request, so the HTTP client will not say that the answer has ended
    std::array<uint8_t, 1000> ownBytes{};
    THttpRecvBuffer ownBuffer;
};

const ScModuleEntry& SC_GetModuleEntry(ScModule module);
std::optional<ScModule> SC_ModuleOfFamily(ServerFamily family);
bool SC_BelongsTo(HSCInstance instance, HSCConn conn);

void SC_InstallHttpCallbacks(TSCConn& conn);
// Raises sc_event::Stopped when nothing runs any more.
void SC_CheckAllStopped(TSCConn& conn);

} // namespace korvane
