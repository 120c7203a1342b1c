// How long after the end of its capture a packet is on the wire, at the start of a talk and minutes later.
// The microphone is simulated, so that the moment of capture is known. Its clock runs 0.1 % fast: real ones are off
// by some hundredths of a percent to a few tenths, and five minutes at this rate show what 0.02 % shows in twenty-five.
// Beside the delays stands the longest wait that the microphone's blocks alone impose on a packet.
//
//     talk_bench [SECONDS]
#include <thread>

#include "foundation/os/sync.h"
#include "support/bench.h"
#include "support/count_allocations.h"
#include "support/peers/scripted_server.h"
#include "support/quiet_camera.h"
#include "talk/capture_device.h"
#include "talk/mic_talk.h"

namespace korvane {
namespace {

// Two bytes for each of 8000 samples a second, times the clock error. Reading positions, sleeps
// and the moments of capture all use this one rate, so the delays carry no drift of their own.
constexpr double kBytesPerSecond = 16000 * 1.001;
// The 640 samples that the session is asked for as one packet, at two bytes each. Capturing them
// takes 1280 / 16016 s, about 79.9 ms, while the packet stands for 80 ms of sound.
constexpr size_t kPacketBytes = 1280;
constexpr size_t kPacketsPerWindow = 125; // ten seconds

// Global rather than members, because Measure and BlockWaitMs need them and have no access to the
// microphone object that sets them.
std::atomic<double> captureStart{0};
std::atomic<uint32_t> blockBytes{0};

// One class plays both parts: OpenDefaultCaptureDevice makes an instance with an empty ring, and
// CreateBuffer makes a second one that has a ring. No sound is ever written; only the position
// moves, worked out from the time since Start. Wait and ReadPosition divide by the size of the
// ring, so they need an object from CreateBuffer.
class ClockedMicrophone final : public CaptureBuffer, public CaptureDevice {
public:
    Result CreateBuffer(const WaveFormat&, uint32_t halfSize, std::unique_ptr<CaptureBuffer>& buffer) override
    {
        auto created = std::make_unique<ClockedMicrophone>();
        created->ring_.resize(2 * halfSize);
        blockBytes = halfSize;
        buffer = std::move(created);
        return kOk;
    }

    bool Start() override { return captureStart = test::WallSeconds(), true; }
    bool Stop() override { return true; }
    void Wait(uint32_t) override
    {
        // Sleeps to the next border between halves. With halves of 1280 bytes and 3000 captured,
        // 440 lie in the current half, so 840 are missing and the sleep is about 52 ms. Exactly on
        // a border it waits for a whole half.
        const size_t missing = ring_.size() / 2 - Captured() % (ring_.size() / 2);
        std::this_thread::sleep_for(std::chrono::duration<double>{static_cast<double>(missing) / kBytesPerSecond});
    }
    void Wake() override {}
    std::optional<uint32_t> ReadPosition() override { return Captured() % ring_.size(); }
    std::optional<Regions> Lock(uint32_t offset, uint32_t size) override
    {
        // One region without a wrap: offset + size must stay within the ring.
        return Regions{ByteSpan{ring_}.subspan(offset, size)};
    }
    bool Unlock(const Regions&) override { return true; }

private:
    // The total since Start, not wrapped; callers take the remainder they need. The cast drops a
    // byte that is not yet complete.
    static size_t Captured() { return static_cast<size_t>((test::WallSeconds() - captureStart) * kBytesPerSecond); }

    test::Bytes ring_;
};

// A packet leaves the microphone with the first block that completes it.
double BlockWaitMs(size_t packets)
{
    double longest = 0;
    // For blocks of 2000 bytes the first packet ends at 1280 and waits for 720 more bytes, the
    // second ends at 2560 and waits for 1440. The outer remainder turns a full block into 0 when a
    // packet ends exactly with a block. CreateBuffer must have set blockBytes before, or this
    // divides by zero.
    for (size_t end = kPacketBytes; end <= packets * kPacketBytes; end += kPacketBytes)
        longest = std::max(longest, static_cast<double>((blockBytes - end % blockBytes) % blockBytes));
    return longest / kBytesPerSecond * 1000;
}

void Measure(size_t packets)
{
    const Socket rtp = Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4, test::sipp::kRtpPort));
    std::vector<double> delaysMs;
    // Reserved up front so that push_back allocates nothing while allocations are being counted.
    delaysMs.reserve(packets);
    std::array<uint8_t, 2000> datagram;
    size_t allocationsBefore = 0;
    while (delaysMs.size() < packets && rtp.WaitReadable(10000) == WaitStatus::Ready) {
        ByteReader header{ByteView{datagram}.first(rtp.Receive(datagram).count)};
        header.U16BE();
        // The sequence number follows the first 16 bits of the RTP header. Packet 9 ends with byte
        // 10 * 1280, captured about 0.8 s after Start. This relies on a talk numbering its packets
        // from 0.
        const double captureEnd = captureStart + (header.U16BE() + 1) * (kPacketBytes / kBytesPerSecond);
        delaysMs.push_back((test::WallSeconds() - captureEnd) * 1000);
        // Counting begins here, which leaves out what the call's set-up and the first packet
        // allocate.
        if (delaysMs.size() == 1)
            allocationsBefore = test::allocations;
    }
    const size_t allocated = test::allocations - allocationsBefore;
    if (delaysMs.size() < packets)
        throw std::runtime_error{"the sound has stopped"};

    const std::span<const double> all = delaysMs;
    const double floorMs = BlockWaitMs(packets);
    test::ReportFigure("talk delay, longest in the first 10 s", "ms", std::ranges::max(all.first(kPacketsPerWindow)),
                       "blocks", floorMs);
    test::ReportFigure("talk delay, longest in the last 10 s", "ms", std::ranges::max(all.last(kPacketsPerWindow)),
                       "blocks", floorMs);
    test::ReportFigure("talk delay, longest of all", "ms", std::ranges::max(all), "target", 150);
    test::ReportFigure("allocations for each talk packet", "",
                       static_cast<double>(allocated) / static_cast<double>(packets));
}

} // namespace

// Outside the unnamed namespace, so that other code can link to it and gets the simulated
// microphone.
std::unique_ptr<CaptureDevice> OpenDefaultCaptureDevice()
{
    return std::make_unique<ClockedMicrophone>();
}

} // namespace korvane

int main(int argc, char** argv)
{
    using namespace korvane;
    using namespace test;
    // At least ten seconds, because Measure takes the first and the last 125 delays and needs that
    // many.
    const int seconds = std::max(10, argc > 1 ? LeadingNumber(argv[1]) : 300);
    EnterScratchFolder("talk_bench");
    // A camera that rings first gets no keep-alive, whose allocations would count here.
    Sipp peer{sipp::Expect("INVITE") + sipp::Reply("180 Ringing") + sipp::Accept() + sipp::AwaitBye(),
              {.limitSeconds = seconds + 60}};
    const ScriptedServer pages{kSipPage};
    QuietFamily::Register();
    IgnoreResult(MicTalk_RegisterG711Encoder());

    HStreamMgr manager = nullptr;
    HStreamMgrConn connection = nullptr;
    HMicTalk talk = nullptr;
    HMicTalkSession session = nullptr;
    // The context is the address of the session handle, not its value: the handle is still null
    // when the parameters are built, and is filled before StartTalk can bring TalkStarted. Capture
    // thus begins once the call stands.
    const StreamMgrStatusCallback onStatus = [](void* context, const StreamMgrStatus& status) {
        return std::holds_alternative<stream_status::TalkStarted>(status)
                   ? MicTalk_Start(*static_cast<HMicTalkSession*>(context))
                   : kOk;
    };
    const MicTalkPacketCallback onPacket = [](void* context, const MediaFrame& packet, uint32_t) {
        return StreamMgr_SendTalkData(static_cast<HStreamMgrConn>(context), packet);
    };
    IgnoreResult(StreamMgr_Create(
        &manager, 1, onStatus, [](void*, const TStreamMgrFrame*) { return kOk; }, 0xFFFF, 0, kStreamMgrVersion));
    IgnoreResult(StreamMgr_CreateConnection(manager, &connection));
    const TStreamMgrConnParam param = QuietCameraParam(pages.Port(), &session);
    IgnoreResult(StreamMgr_SetConnectionParam(connection, &param, 0, 554));
    IgnoreResult(StreamMgr_Connect(connection));
    IgnoreResult(MicTalk_CreateManager(&talk, kMicTalkVersion));
    IgnoreResult(MicTalk_CreateSession(talk, &session, {{CodecId::G711U, 8000, 1, 1, 640}, 16, onPacket, connection}));
    IgnoreResult(StreamMgr_StartTalk(connection));

    // Multiplying first keeps the 12.5 packets a second from being rounded: 300 s give 3750
    // packets, 15 s give 187.
    Measure(static_cast<size_t>(seconds) * kPacketsPerWindow / 10);

    IgnoreResult(StreamMgr_StopTalk(connection));
    // The session goes before the stream manager, since its packet callback sends through the
    // connection.
    IgnoreResult(MicTalk_ReleaseSession(&session));
    IgnoreResult(MicTalk_ReleaseManager(&talk));
    IgnoreResult(StreamMgr_Release(&manager));
}
