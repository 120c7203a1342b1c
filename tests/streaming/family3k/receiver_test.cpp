// One receive thread, with the test at the other end of its TCP connection.
#include "foundation/base/text.h"
#include "streaming/family3k/mediachannelbrevant.h"
#include "support/files.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

// Writes down what the thread reports, the payloads by their size.
struct Receiver final : MediaChBrevantOwner {
    // Each packet is as long as its length field says. The connection stays open.
    std::string Run(MediaKind kind, const std::vector<uint16_t>& lengths)
    {
        // Backlogged connects are accepted after the fact: the client connects first and the
        // listener is waited on before Accept.
        const Socket listener = Socket::ListenTcp(SocketAddress::Loopback(AddressFamily::Ipv4));
        Socket client = Socket::ConnectTcp(listener.LocalAddress());
        client.WaitConnected(kSocketWaitForever);
        listener.WaitReadable(kSocketWaitForever);
        const Socket server = listener.Accept();
        for (const uint16_t length : lengths) {
            // The length counts its own two bytes, so a packet needs two bytes even where the
            // length says 1.
            Bytes packet(std::max<size_t>(length, 2));
            ByteWriter{packet}.U16BE(length);
            server.SendAll(packet, kSocketWaitForever);
        }
        // Nothing wakes it, so the thread has to end by itself or Join would hang. The server
        // socket lives until after Join, so a pause is silence to the thread and not a closed
        // connection.
        const SocketWaker stop;
        BrevantSocket socket{*this, kind};
        socket.SetTimeout(1);
        socket.Start(std::move(client), {}, stop);
        socket.Join();
        return log;
    }

    THttpRecvBuffer* LendMediaBuffer(MediaKind) override { return lends ? &buffer : nullptr; }
    void OnMediaData(MediaKind, THttpRecvBuffer& filled, const TBrevantPacketInfo&) override
    {
        log += Format("%u ", filled.length);
    }
    void OnMediaTimeout(MediaKind) override { log += "timeout "; }
    void OnMediaClosed(MediaKind) override { log += "closed "; }
    void OnMediaEnded(MediaKind) override { log += "ended"; }

    bool lends = true;
    std::array<uint8_t, 4104> room;
    // Points into this object's own room, so a copy of a Receiver would still fill the original.
    THttpRecvBuffer buffer{.start = room.data(), .capacity = static_cast<uint32_t>(room.size())};
    std::string log;
};

TEST(Receiver3K, ALengthOutOfRangeOrSilenceEndsItAndTheBufferGoesBack)
{
    // A payload is its packet less ten bytes, so 1462 gives 1452. The last 0 is the buffer coming
    // back unfilled. For sound the first ten packets of 11 are swallowed. The 2 among them gives
    // nothing and does not count, else the tenth 11 would show up as a 1.
    const std::tuple<MediaKind, std::vector<uint16_t>, const char*> cases[] = {
        {MediaKind::Video, {1462, 10, 1463}, "1452 0 0 closed ended"},
        {MediaKind::Video, {9}, "0 closed ended"},
        {MediaKind::Video, {11}, "1 0 timeout closed ended"},
        {MediaKind::Audio, {11, 11, 11, 11, 11, 2, 11, 11, 11, 11, 11, 73, 2, 5, 12, 74}, "63 2 0 closed ended"},
        {MediaKind::Audio, {1}, "0 closed ended"},
    };
    for (const auto& [kind, lengths, expected] : cases)
        EXPECT_EQ(Receiver{}.Run(kind, lengths), expected);
}

TEST(Receiver3K, WithoutBuffersItGivesUpAtTheThirdTimeout)
{
    Receiver receiver;
    receiver.lends = false;
    // The third silence gives closed in place of another timeout, and the packet of 20 is not
    // reported.
    EXPECT_EQ(receiver.Run(MediaKind::Video, {20}), "timeout timeout closed ended");
}

} // namespace
} // namespace korvane::test
