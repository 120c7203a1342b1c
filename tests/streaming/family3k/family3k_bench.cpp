// The cost of receiving 20 Mbit/s from a 3K camera, beside that of loops that only read the same packets.
#include "foundation/base/text.h"
#include "streaming/family3k/brevant_io.h"
#include "streaming/family3k/brevant_wire.h"
#include "support/camera/simulated_camera.h"
#include "support/files.h"
#include "support/receive_cost.h"

namespace korvane::test {
namespace {

// Sets the stream up by hand, and returns the CPU time of reading it.
double ReceiveBare(uint16_t controlPort, bool udp)
{
    const SocketAddress server = SocketAddress::Loopback(AddressFamily::Ipv4, controlPort);
    const SocketWaker stop;
    const Socket control = Socket::ConnectTcp(server);
    const auto ask = [&](const Socket& socket, const BrevantMessage& request) {
        socket.SendAll(request, kSocketWaitForever);
        BrevantMessage reply{};
        ByteSpan missing{reply};
        Brevant_ReceiveAll(control, missing, UINT64_MAX, stop);
        return reply;
    };
    const auto open = [&](uint16_t port) {
        Socket socket = Socket::Open(AddressFamily::Ipv4, udp ? SocketKind::Udp : SocketKind::Tcp);
        socket.SetReceiveBufferSize(1 << 20);
        socket.Connect(server.WithPort(port));
        return socket;
    };

    const BrevantTransport transport = udp ? BrevantTransport::Udp : BrevantTransport::Tcp;
    const auto accept = Brevant_ParseAccept(ask(control, Brevant_ComposeConnect(1, transport, kBrevantH263))).value();
    const Socket audio = open(accept.audioPort), video = open(accept.videoPort);
    audio.SendAll(Brevant_ComposeGreeting(accept.session, BrevantGreeting::Audio), kSocketWaitForever);
    ask(video, Brevant_ComposeGreeting(accept.session, BrevantGreeting::Video));
    control.Send(Brevant_ComposeRequest(BrevantType::StartMedia, accept.session));

    // Sound never pauses, so it is read for as long as the pictures last.
    const uint64_t end = OSTime_GetTickMs64() + 1000 * kCostFrames / kCostFps;
    const double start = CpuSeconds();
    Thread listener;
    listener.Start([&] {
        uint8_t room[kBrevantMaxPacket];
        while (Brevant_AwaitData(audio, end, stop) == BrevantIo::Done)
            audio.Receive(room);
    });
    ReadUntilSilence(video);
    return CpuSeconds() - start;
}

} // namespace
} // namespace korvane::test

int main()
{
    using namespace korvane;
    using namespace korvane::test;
    EnterScratchFolder("family3k_bench");
    const uint16_t controlPort = FreePort();
    const SimulatedCamera camera{
        Format("--family 3k --brevant-port %u --brevant-fill %zu --fps %d --frames %d --brevant-linger 60", controlPort,
               kCostFrameSize, kCostFps, kCostFrames)};
    for (const bool udp : {true, false}) {
        const ReceiveCost cost{{.port = camera.Port(),
                                .protocol = udp ? StreamProtocol::Udp : StreamProtocol::Tcp,
                                .media = kMediaBoth,
                                .model = "KV3100-QNMR"}};
        cost.Report(udp ? "3K over UDP" : "3K over TCP", ReceiveBare(controlPort, udp));
    }
}
