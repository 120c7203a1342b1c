// The cost of receiving 20 Mbit/s from a 456K camera, beside that of a loop that only reads the same packets.
#include "foundation/base/text.h"
#include "foundation/os/thread.h"
#include "streaming/family456k/answer_header.h"
#include "streaming/family456k/tmx_message.h"
#include "streaming/manager/stream_manager.h"
#include "support/bench.h"
#include "support/camera/simulated_camera.h"
#include "support/count_allocations.h"
#include "support/files.h"

#include <atomic>

namespace korvane::test {
namespace {

constexpr int kFps = 25;
constexpr int kFrames = 6 * kFps;
constexpr int kWarmUpFrames = 10;
constexpr size_t kFrameSize = 20'000'000 / 8 / kFps;
constexpr uint32_t kSilenceMs = 2000;

struct Cost {
    double cpuSeconds = 0;
    double idleCpuSeconds = 0;
    size_t allocations = 0;
    int frames = 0;
    std::atomic<int> losses = 0;
    Event done;
};

void ReceiveFrames(uint16_t port, StreamProtocol protocol, Cost& cost)
{
    const auto onStatus = [](void* context, StreamStatus status, uintptr_t count, uintptr_t) {
        Cost& seen = *static_cast<Cost*>(context);
        if (status == StreamStatus::ParserError)
            seen.losses += static_cast<int>(count);
        if (status == StreamStatus::Closed)
            seen.done.Set();
        return kOk;
    };
    const auto onFrame = [](void* context, const TStreamMgrFrame*) {
        Cost& seen = *static_cast<Cost*>(context);
        if (++seen.frames == 1)
            seen.cpuSeconds = CpuSeconds();
        if (seen.frames == kWarmUpFrames || seen.frames == kFrames)
            seen.allocations = allocations - seen.allocations;
        if (seen.frames == kFrames)
            seen.done.Set();
        return kOk;
    };
    HStreamMgr manager = nullptr;
    HStreamMgrConn connection = nullptr;
    const TStreamMgrConnParam param{.statusContext = &cost,
                                    .frameContext = &cost,
                                    .port = port,
                                    .protocol = protocol,
                                    .media = kMediaVideo,
                                    .model = "KV6100-QNMR",
                                    .host = "127.0.0.1",
                                    .flags = kConnParamPort | kConnParamProtocolAndMedia | kConnParamStatusContext |
                                             kConnParamFrameContext};
    StreamMgr_RegisterModules();
    StreamMgr_Create(&manager, 1, onStatus, onFrame, kCodecJpeg, 0, kStreamMgrVersion);
    StreamMgr_CreateConnection(manager, &connection);
    StreamMgr_SetConnectionParam(connection, &param, 0, 0);
    if (StreamMgr_Connect(connection) == kOk)
        cost.done.Wait();
    const double end = CpuSeconds();
    cost.cpuSeconds = end - cost.cpuSeconds;
    OSThread_Sleep(kSilenceMs);
    cost.idleCpuSeconds = CpuSeconds() - end;
    StreamMgr_Release(&manager);
}

std::string ReadSome(const Socket& socket)
{
    uint8_t room[2048];
    socket.WaitReadable(kSocketWaitForever);
    return std::string{AsText({room, socket.Receive(room).count})};
}

Socket Get(uint16_t port, const std::string& path)
{
    Socket socket = Socket::ConnectTcp(SocketAddress::Loopback(AddressFamily::Ipv4, port));
    socket.SendAll(AsBytes("GET " + path + " HTTP/1.0\r\n\r\n"), kSocketWaitForever);
    return socket;
}

// Sets the stream up by hand, and returns the CPU time of reading it.
double ReceiveBare(uint16_t port, bool udp)
{
    const Socket control = Get(port, "/cgi-bin/control.cgi");
    const auto send = [&](const std::string& text) { control.Send(AsBytes(CtrlChWyndrel_FrameMessage(text, false))); };
    THttpConnectedSocket session;
    SC_ReadHttpAnswerHeader(ReadSome(control), session);
    send(CtrlChWyndrel_ComposeSetup(StreamDirection::Downstream, 1, {kMediaVideo, udp, {}, {{kCodecJpeg}}}));
    const TmxMessage reply = CtrlChWyndrel_ParseMessage(ReadSome(control).substr(kTmxLengthSize)).value();

    const Socket media = udp ? Socket::Open(AddressFamily::Ipv4, SocketKind::Udp)
                             : Get(port, Format("/cgi-bin/downstream.cgi?SID=%d", session.sessionId));
    uint8_t punch[4];
    ByteWriter{punch}.U32BE(static_cast<uint32_t>(session.sessionId));
    for (int i = 0; udp && i < 3; ++i) {
        media.SetReceiveBufferSize(512 * 1024);
        media.SendTo(punch, SocketAddress::Loopback(AddressFamily::Ipv4, reply.ports.video));
    }
    ReadSome(control);
    send(CtrlChWyndrel_ComposeStreamRequest("START_STREAM", StreamDirection::Downstream, reply.session, 3));

    Bytes room(64 * 1024);
    const double start = CpuSeconds();
    while (media.WaitReadable(kSilenceMs) == WaitStatus::Ready) {
        while (media.Receive(room).Ok()) {
        }
    }
    return CpuSeconds() - start;
}

} // namespace
} // namespace korvane::test

int main()
{
    using namespace korvane;
    using namespace korvane::test;
    EnterScratchFolder("family456k_bench");
    // Nothing decodes the picture, so filling can bring it to the size.
    Bytes picture = ReadBytes(Generated("one.jpg", "ffmpeg -v error -f lavfi -i testsrc2 -frames:v 1 -f mjpeg $OUT"));
    picture.insert(picture.end() - 2, kFrameSize - picture.size(), 0x55);
    WriteBytes("large.jpg", picture);
    const SimulatedCamera camera{
        Format("--family 456k --tmx-codec jpeg --tmx-video large.jpg --fps %d --frames %d", kFps, kFrames)};

    for (const bool udp : {true, false}) {
        const std::string what = udp ? "456K over UDP, " : "456K over HTTP, ";
        Cost cost;
        ReceiveFrames(camera.Port(), udp ? StreamProtocol::Udp : StreamProtocol::Http, cost);
        ReportFigure(what + "CPU time a frame at 20 Mbit/s", "us", cost.cpuSeconds * 1e6 / (kFrames - 1),
                     "bare receive loop", ReceiveBare(camera.Port(), udp) * 1e6 / kFrames);
        ReportFigure(what + "lost packets and frames", "in all", cost.losses + kFrames - cost.frames);
        ReportFigure(what + "allocations once running", "in all", static_cast<double>(cost.allocations));
        ReportFigure(what + "CPU time in silence", "ms/s", cost.idleCpuSeconds * 1e6 / kSilenceMs);
    }
}
