// The cost of receiving 20 Mbit/s from a 456K camera, beside that of a loop that only reads the same packets.
#include "foundation/base/text.h"
#include "streaming/family456k/answer_header.h"
#include "streaming/family456k/tmx_message.h"
#include "support/camera/simulated_camera.h"
#include "support/files.h"
#include "support/receive_cost.h"

namespace korvane::test {
namespace {

// Makes one wait and one Receive of at most 2048 bytes, with no loop to complete a message, so
// callers rely on each answer arriving in one piece.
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
    HttpConnectedSocket session;
    // This has to come first: the HTTP media request and the UDP punch both carry the session
    // number read here.
    SC_ReadHttpAnswerHeader(ReadSome(control), session);
    send(CtrlChWyndrel_ComposeSetup(StreamDirection::Downstream, 1, {kMediaVideo, udp, {}, {{CodecId::Jpeg}}}));
    const TmxMessage reply = CtrlChWyndrel_ParseMessage(ReadSome(control).substr(kTmxLengthSize)).value();

    const Socket media = udp ? Socket::Open(AddressFamily::Ipv4, SocketKind::Udp)
                             : Get(port, Format("/cgi-bin/downstream.cgi?SID=%d", session.sessionId));
    // Big-endian, so session 258 would go out as 00 00 01 02. It is sent three times because UDP
    // may lose a datagram; over HTTP the loop does not run.
    uint8_t punch[4];
    ByteWriter{punch}.U32BE(static_cast<uint32_t>(session.sessionId));
    for (int i = 0; udp && i < 3; ++i) {
        media.SetReceiveBufferSize(512 * 1024);
        media.SendTo(punch, SocketAddress::Loopback(AddressFamily::Ipv4, reply.ports.video));
    }
    // Takes the next control message off the connection before the start request; its text is not
    // looked at.
    ReadSome(control);
    send(CtrlChWyndrel_ComposeStreamRequest("START_STREAM", StreamDirection::Downstream, reply.session, 3));

    // The clock starts after the handshake, so only the reading of media is counted.
    const double start = CpuSeconds();
    ReadUntilSilence(media);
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
    // The filler goes in front of the two bytes of the JPEG end marker. The difference is
    // unsigned, so the picture must not start out larger than kCostFrameSize.
    picture.insert(picture.end() - 2, kCostFrameSize - picture.size(), 0x55);
    WriteBytes("large.jpg", picture);
    const SimulatedCamera camera{
        Format("--family 456k --tmx-codec jpeg --tmx-video large.jpg --fps %d --frames %d", kCostFps, kCostFrames)};

    for (const bool udp : {true, false}) {
        const ReceiveCost cost{{.port = camera.Port(),
                                .protocol = udp ? StreamProtocol::Udp : StreamProtocol::Http,
                                .media = kMediaVideo,
                                .model = "KV6100-QNMR"}};
        // Being an argument, the bare loop runs to its end before Report is entered.
        cost.Report(udp ? "456K over UDP" : "456K over HTTP", ReceiveBare(camera.Port(), udp));
    }
}
