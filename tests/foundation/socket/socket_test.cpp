#include "foundation/socket/poller.h"
#include "foundation/socket/socket.h"

#include "foundation/base/bytes.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace korvane::test {
namespace {

constexpr uint32_t kWaitMs = kPatience.count();
const SocketAddress kLoopback = SocketAddress::Loopback(AddressFamily::Ipv4);

std::string Next(const Socket& socket, SocketAddress* from = nullptr)
{
    uint8_t buffer[16];
    for (;;) {
        if (socket.WaitReadable(kWaitMs) != WaitStatus::Ready)
            return "<silence>";
        const IoResult result = socket.ReceiveFrom(buffer, from);
        switch (result.status) {
        case IoStatus::Ok: return std::string{AsText({buffer, result.count})};
        case IoStatus::Closed: return "<closed>";
        case IoStatus::Lost: return "<lost>";
        case IoStatus::Error: return "<error>";
        case IoStatus::WouldBlock: break;
        }
    }
}

TEST(SocketAddress, ParsesLiteralsOnly)
{
    const std::pair<const char*, const char*> cases[] = {
        {"10.0.0.1", "10.0.0.1"},
        {"010.008.0.1", "10.8.0.1"},
        {"::1", "::1"},
        {"[2001:db8::0001]", "2001:db8::1"},
        {"1.2.3", ""},
        {"1.2.3.256", ""},
        {"1..2.3", ""},
        {"1.2.3.4.", ""},
        {"1.2.3.0004", ""},
        {"localhost", ""},
        {"a:b", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(SocketAddress::Parse(text).value_or(SocketAddress{}).HostText(), expected) << text;
    EXPECT_EQ(ResolveHost("localhost", 80).ipv4, kLoopback.WithPort(80));
    EXPECT_EQ(LocalAddressFor(kLoopback), kLoopback);
}

TEST(Socket, CarriesAStreamInBothFamilies)
{
    for (const AddressFamily family : {AddressFamily::Ipv4, AddressFamily::Ipv6}) {
        const Socket listener = Socket::ListenTcp(SocketAddress::Loopback(family));
        EXPECT_FALSE(listener.Accept());
        EXPECT_FALSE(Socket::ListenTcp(listener.LocalAddress()));
        Socket client = Socket::ConnectTcp(listener.LocalAddress());
        ASSERT_EQ(client.WaitConnected(kWaitMs), WaitStatus::Ready);
        ASSERT_EQ(listener.WaitReadable(kWaitMs), WaitStatus::Ready);
        SocketAddress peer;
        const Socket server = listener.Accept(&peer);
        EXPECT_EQ(peer, client.LocalAddress());

        uint8_t byte[1];
        EXPECT_EQ(server.Receive(byte).status, IoStatus::WouldBlock);
        EXPECT_TRUE(client.SendAll(AsBytes("hello"), kWaitMs).Ok());
        EXPECT_EQ(Next(server), "hello");
        // Half a close: the peer sees the end of the stream, and can still answer.
        client.FinishSending();
        EXPECT_EQ(Next(server), "<closed>");
        EXPECT_TRUE(server.SendAll(AsBytes("bye"), kWaitMs).Ok());
        EXPECT_EQ(Next(client), "bye");
        client.Close();
        EXPECT_EQ(Next(server), "<closed>");
        // Writing on to a closed peer fails, and raises no signal.
        EXPECT_EQ(server.SendAll(std::vector<uint8_t>(32 << 20), kWaitMs).status, IoStatus::Error);
    }
}

TEST(Socket, ARefusedConnectFailsItsWait)
{
    const Socket client = Socket::ConnectTcp(kLoopback.WithPort(FreePort()));
    ASSERT_TRUE(client);
    EXPECT_EQ(client.WaitConnected(kSocketWaitForever), WaitStatus::Failed);
    EXPECT_NE(client.PendingError(), 0);
}

TEST(Socket, UdpLosesOnlyTheBadDatagram)
{
    Socket receiver = Socket::BindUdp(kLoopback);
    const uint16_t senderPort = FreePort();
    ASSERT_TRUE(receiver.Connect(kLoopback.WithPort(senderPort)));
    receiver.Send(AsBytes("bounces"));
    receiver.WaitReadable(200); // not every system reports the bounce
    uint8_t byte[1];
    const IoStatus bounce = receiver.Receive(byte).status;
    EXPECT_TRUE(bounce == IoStatus::Lost || bounce == IoStatus::WouldBlock);

    const Socket sender = Socket::BindUdp(kLoopback.WithPort(senderPort));
    for (const char* text : {"far too long for the buffer", "", "fits"})
        sender.SendTo(AsBytes(text), receiver.LocalAddress());
    SocketAddress from;
    EXPECT_EQ(Next(receiver), "<lost>");
    EXPECT_EQ(Next(receiver), "");
    EXPECT_EQ(Next(receiver, &from), "fits");
    EXPECT_EQ(from, sender.LocalAddress());
}

TEST(Socket, TwoReceiversShareAMulticastGroup)
{
    const SocketAddress group = *SocketAddress::Parse("239.1.2.3", FreePort());
    const Socket first = Socket::JoinMulticast(group), second = Socket::JoinMulticast(group);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first.SetReceiveBufferSize(512 * 1024));
    Socket::Open(AddressFamily::Ipv4, SocketKind::Udp).SendTo(AsBytes("all"), group);
    EXPECT_EQ(Next(first), "all");
    EXPECT_EQ(Next(second), "all");
    EXPECT_FALSE(Socket::JoinMulticast(kLoopback.WithPort(FreePort())));
}

TEST(SocketPoller, FindsTheReadySocketOfAFullSetAndCanBeWoken)
{
    std::vector<Socket> sockets;
    SocketPoller poller;
    for (size_t i = 0; i <= SocketPoller::kCapacity; ++i) {
        sockets.push_back(Socket::BindUdp(kLoopback));
        EXPECT_EQ(poller.Add(sockets.back()), i < SocketPoller::kCapacity);
    }
    SocketWaker waker;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(poller.Wait(20, &waker), WaitStatus::TimedOut);
        const std::jthread stopper{[&] {
            std::this_thread::sleep_for(20ms);
            waker.Wake();
        }};
        EXPECT_EQ(poller.Wait(kSocketWaitForever, &waker), WaitStatus::Woken);
        EXPECT_EQ(poller.Wait(kSocketWaitForever, &waker), WaitStatus::Woken);
        waker.Reset();
    }

    const Socket& last = sockets[SocketPoller::kCapacity - 1];
    sockets[0].SendTo(AsBytes("x"), last.LocalAddress());
    EXPECT_EQ(poller.Wait(kWaitMs, &waker), WaitStatus::Ready);
    EXPECT_TRUE(poller.Readable(last));
    EXPECT_FALSE(poller.Readable(sockets[0]));
}

} // namespace
} // namespace korvane::test
