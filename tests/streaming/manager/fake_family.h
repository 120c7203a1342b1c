// A server family without a network, whose events and packets the test makes up. While a FakeFamily lives it stands in
// for the 3K, 456K and 7K families of the connections created after it.
#pragma once

#include "foundation/os/sync.h"
#include "streaming/client/sc_family.h"

#include <atomic>

namespace korvane::test {

class FakeFamily {
public:
    FakeFamily();
    ~FakeFamily();

    // Waits for that many starts, and returns the parameters of the last.
    TSCConnectParam WaitForStart(size_t count = 1);
    size_t Starts();

    Result Raise(const ScEvent& event) { return SC_Raise(*conn_, event); }
    // With the media and protocol that were asked for.
    Result ReportConnected(CodecId videoCodec, CodecId audioCodec = CodecId::None);
    // One whole DataPacket.
    void Deliver(MediaKind kind, std::vector<uint8_t> packet);
    // The channel ends, as it does by itself when it is stopped.
    void End() { SC_NotifyStopped(*conn_, ScActivity::ControlChannel); }

    std::atomic<Result> startResult = kOk;
    std::atomic<bool> endsWhenStopped = true;
    std::atomic<int> stops = 0;
    std::atomic<int> intraRequests = 0;
    std::atomic<uint32_t> seekSeconds = 0;

private:
    class Ops;

    CritSec lock_;
    Condition started_;
    std::vector<TSCConnectParam> starts_;
    std::atomic<TSCConn*> conn_ = nullptr;
};

} // namespace korvane::test
