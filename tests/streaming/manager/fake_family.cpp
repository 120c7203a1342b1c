/*
 * Replaces the server families and three packet parsers in the client's registry, so that a test
 * plays the server's part on a real connection. The manager starts an Ops, which records the
 * connection and its parameters under lock_ and wakes WaitForStart. From then on the test raises
 * events and delivers packets on that connection, so a start must have been recorded before Raise,
 * Deliver or End is called. The factories capture nothing and find their FakeFamily through a
 * global pointer, which is why only one should live at a time.
 */
#include "fake_family.h"

#include "streaming/manager/stream_manager.h"
#include "streaming/parsers/media_data_parser.h"
#include "support/process.h"

#include <stdexcept>

namespace korvane::test {
namespace {

FakeFamily* current = nullptr;

class WholePacketParser final : public FrameParser {
public:
    explicit WholePacketParser(MediaDataParser& host) : host_{host} {}

    Result Parse(const MediaPacket& packet) override
    {
        // Each packet is a complete frame, so it is flushed at once and does not wait for the next
        // packet.
        IgnoreResult(host_.AppendFrame(packet.bytes));
        host_.FlushFrame();
        return kOk;
    }

private:
    MediaDataParser& host_;
};

void RegisterFamilies(const ScModuleEntry& entry)
{
    for (const ScModule module : {ScModule::Family3K, ScModule::Family456K, ScModule::Family7K})
        SC_RegisterModule(module, entry);
}

} // namespace

class FakeFamily::Ops final : public TSCFamilyOps {
public:
    explicit Ops(TSCConn& conn) : conn_{conn} {}

    Result SetUp(const TSCConnectParam&) override
    {
        SC_SetCase(conn_, ScCase::Server456K);
        return kOk;
    }

    Result Start() override
    {
        // Before anything is recorded, so a failed start is neither counted nor seen by
        // WaitForStart.
        if (const Result result = family_.startResult; result != kOk)
            return result;
        // Opens the activity that Stop or End closes again with SC_NotifyStopped.
        SC_BeginActivity(conn_, ScActivity::ControlChannel);
        const TSCConnectParam param = SC_GetConnectParam(conn_);
        const Lock lock{family_.lock_};
        // Set before the notification, so that a test woken by it can use the connection.
        family_.conn_ = &conn_;
        family_.starts_.push_back(param);
        family_.started_.NotifyAll();
        return kOk;
    }

    void Stop() override
    {
        ++family_.stops;
        if (family_.endsWhenStopped)
            SC_NotifyStopped(conn_, ScActivity::ControlChannel);
    }

    Result Command(const ScCommand& command) override
    {
        family_.intraRequests += command.code == ScCommandCode::ForceIntra;
        return kOk;
    }

    Result Seek(uint32_t seconds) override
    {
        family_.seekSeconds = seconds;
        return kOk;
    }

private:
    FakeFamily& family_ = *current;
    TSCConn& conn_;
};

FakeFamily::FakeFamily()
{
    current = this;
    // Comes first, so that the fake entries are registered after whatever this call puts in.
    IgnoreResult(StreamMgr_RegisterModules());
    RegisterFamilies({[](TSCConn& conn) -> std::unique_ptr<TSCFamilyOps> { return std::make_unique<Ops>(conn); }});
    for (const ParserType type : {ParserType::Packets456K, ParserType::RtpVideo, ParserType::RtpAmr}) {
        MediaDataParser_Register(type, [](MediaDataParser& host) -> std::unique_ptr<FrameParser> {
            return std::make_unique<WholePacketParser>(host);
        });
    }
}

FakeFamily::~FakeFamily()
{
    RegisterFamilies({});
}

TSCConnectParam FakeFamily::WaitForStart(size_t count)
{
    const Lock lock{lock_};
    // Throws after a limited wait, so a start that never comes fails the test and does not hang
    // it.
    if (!started_.Wait(lock_, static_cast<uint32_t>(kPatience.count()), [&] { return starts_.size() >= count; }))
        throw std::runtime_error{"the family was not started"};
    return starts_.back();
}

size_t FakeFamily::Starts()
{
    const Lock lock{lock_};
    return starts_.size();
}

Result FakeFamily::ReportConnected(CodecId videoCodec, CodecId audioCodec)
{
    const TSCConnectParam param = WaitForStart();
    SC_SetState(*conn_, ScState::MediaRunning);
    return Raise(sc_event::Connected{ScMediaInfo{param.media, param.protocol, audioCodec, videoCodec}});
}

void FakeFamily::Deliver(MediaKind kind, std::vector<uint8_t> packet)
{
    THttpRecvBuffer* buffer = SC_LendBuffer(*conn_, kind);
    if (!buffer)
        throw std::runtime_error{"no receive buffer"};
    std::ranges::copy(packet, buffer->data);
    buffer->length = static_cast<uint32_t>(packet.size());
    SC_Deliver(*conn_, kind, *buffer);
}

} // namespace korvane::test
