/*
 * Exercises sockets, their addresses and the poller over real loopback and multicast traffic
 * within one process. Tests bind to loopback without a port and ask LocalAddress what the system
 * chose, or take a number from FreePort when nobody may be listening there yet. Next waits for
 * input and turns each outcome into text, while Take reads once without waiting, which lets the
 * poller tests separate what a wait reported from what a read found. Short sleeps give data time
 * to arrive before a wait begins, and a wake holds until Reset, so the order of Wake, Wait and
 * Reset matters.
 */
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
    // Messages have to fit in 16 bytes: a longer stream message comes back in pieces and a longer
    // datagram as lost.
    uint8_t buffer[16];
    for (;;) {
        if (socket.WaitReadable(kWaitMs) != WaitStatus::Ready)
            return "<silence>";
        const IoResult result = socket.ReceiveFrom(buffer, from);
        // The break under WouldBlock leaves just the switch, so a wakeup with nothing to read
        // leads to another wait with the full time.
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
    // Leading zeros are read as decimal, so 008 is 8, but a part of four digits is refused. A
    // failed parse turns into a default address, whose host text is empty.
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
        // Nobody has connected yet, and Accept reports that at once instead of blocking. A second
        // listener on the same address is refused.
        EXPECT_FALSE(listener.Accept());
        EXPECT_FALSE(Socket::ListenTcp(listener.LocalAddress()));
        Socket client = Socket::ConnectTcp(listener.LocalAddress());
        ASSERT_EQ(client.WaitConnected(kWaitMs), WaitStatus::Ready);
        // The client's connect can finish before anyone accepts, so the listener is waited for
        // separately; Accept itself does not wait.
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
    // The socket itself is valid, since the connect is still under way when ConnectTcp returns.
    // The refusal shows up in the wait, which has no time limit here and so must be ended by the
    // failure itself.
    ASSERT_TRUE(client);
    EXPECT_EQ(client.WaitConnected(kSocketWaitForever), WaitStatus::Failed);
    EXPECT_NE(client.PendingError(), 0);
}

TEST(Socket, UdpLosesOnlyTheBadDatagram)
{
    Socket receiver = Socket::BindUdp(kLoopback);
    const uint16_t senderPort = FreePort();
    // Nobody is bound to senderPort yet, so the first datagram can bounce. The Receive below takes
    // up that error before the real sender opens the port; otherwise it could be mistaken for one
    // of the later results.
    ASSERT_TRUE(receiver.Connect(kLoopback.WithPort(senderPort)));
    receiver.Send(AsBytes("bounces"));
    receiver.WaitReadable(200); // not every system reports the bounce
    uint8_t byte[1];
    const IoStatus bounce = receiver.Receive(byte).status;
    EXPECT_TRUE(bounce == IoStatus::Lost || bounce == IoStatus::WouldBlock);

    const Socket sender = Socket::BindUdp(kLoopback.WithPort(senderPort));
    // The first text has 27 bytes and overflows the 16-byte buffer in Next, so it is lost whole.
    // The empty datagram is a success with a count of 0 and not a close, and the one after it
    // arrives undamaged.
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
    // Both sockets join on the same port, so the second join fails if the first one holds the port
    // for itself.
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
    // Runs one past the capacity, so the last Add has to be refused. The vector may move its
    // sockets as it grows, and a socket must still be found by the poller afterwards.
    for (size_t i = 0; i <= SocketPoller::kCapacity; ++i) {
        sockets.push_back(Socket::BindUdp(kLoopback));
        EXPECT_EQ(poller.Add(sockets.back()), i < SocketPoller::kCapacity);
    }
    SocketWaker waker;
    // The second round shows that Reset really clears the wake: its first wait has to time out
    // again.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(poller.Wait(20, &waker), WaitStatus::TimedOut);
        const std::jthread stopper{[&] {
            std::this_thread::sleep_for(20ms);
            waker.Wake();
        }};
        EXPECT_EQ(poller.Wait(kSocketWaitForever, &waker), WaitStatus::Woken);
        // Returns at once, because a wake is not used up by the wait that reports it.
        EXPECT_EQ(poller.Wait(kSocketWaitForever, &waker), WaitStatus::Woken);
        waker.Reset();
    }

    // The last place in the set, to show that the poller looks at all of it.
    const Socket& last = sockets[SocketPoller::kCapacity - 1];
    sockets[0].SendTo(AsBytes("x"), last.LocalAddress());
    EXPECT_EQ(poller.Wait(kWaitMs, &waker), WaitStatus::Ready);
    EXPECT_TRUE(poller.Readable(last));
    EXPECT_FALSE(poller.Readable(sockets[0]));
}

// Two ends of one loopback connection.
struct Connection {
    Socket client, server;

    Connection()
    {
        // The listener closes at the end of the constructor; the accepted connection lives on
        // without it.
        const Socket listener = Socket::ListenTcp(kLoopback);
        client = Socket::ConnectTcp(listener.LocalAddress());
        EXPECT_EQ(listener.WaitReadable(kWaitMs), WaitStatus::Ready);
        server = listener.Accept();
        EXPECT_EQ(client.WaitConnected(kWaitMs), WaitStatus::Ready);
    }
};

std::string Take(const Socket& socket, size_t most)
{
    uint8_t buffer[16];
    // The span is limited to the smaller of most and the buffer, so a test can leave part of a
    // message unread.
    const IoResult result = socket.Receive(std::span{buffer}.first(std::min(most, sizeof buffer)));
    return result.Ok()                         ? std::string{AsText({buffer, result.count})}
           : result.status == IoStatus::Closed ? "<closed>"
                                               : "<none>";
}

// A wait on streams tells what select would: whatever is there and unread, whenever it came, and a close for as long as
// it lasts; and the owner ends it at any time.
TEST(SocketPoller, ReportsAStreamAsSelectWould)
{
    Connection one, two;
    SocketPoller poller;
    SocketWaker waker;
    // Builds the set anew before each wait, as a caller of select would, so readiness must not
    // depend on a socket having stayed in the set.
    const auto wait = [&](uint32_t ms) {
        poller.Clear();
        poller.Add(one.server);
        poller.Add(two.server);
        return poller.Wait(ms, &waker);
    };

    // What came before the first wait of a socket, before or after its listener's wait handed it over.
    one.client.Send(AsBytes("first"));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(wait(kWaitMs), WaitStatus::Ready);
    EXPECT_EQ(Take(one.server, 16), "first");
    {
        const Socket listener = Socket::ListenTcp(kLoopback);
        const Socket client = Socket::ConnectTcp(listener.LocalAddress());
        EXPECT_EQ(client.WaitConnected(kWaitMs), WaitStatus::Ready);
        client.Send(AsBytes("at once"));
        // This peer connects and closes before it is accepted. Connections are taken in the order
        // they were made, so the text comes first and the close second, and neither may be lost on
        // the way from listener to accepted socket.
        Socket gone = Socket::ConnectTcp(listener.LocalAddress());
        EXPECT_EQ(gone.WaitConnected(kWaitMs), WaitStatus::Ready);
        gone.Close();
        std::this_thread::sleep_for(50ms);
        for (const char* expected : {"at once", "<closed>"}) {
            EXPECT_EQ(listener.WaitReadable(kWaitMs), WaitStatus::Ready);
            EXPECT_EQ(Next(listener.Accept()), expected);
        }
        // Nor anything that did not come.
        const Socket quiet = Socket::ConnectTcp(listener.LocalAddress());
        EXPECT_EQ(listener.WaitReadable(kWaitMs), WaitStatus::Ready);
        const Socket server = listener.Accept();
        EXPECT_EQ(server.WaitReadable(50), WaitStatus::TimedOut);
        EXPECT_EQ(listener.WaitReadable(50), WaitStatus::TimedOut);
        quiet.Send(AsBytes("late"));
        EXPECT_EQ(Next(server), "late");
    }
    // What comes between a read that found nothing and the wait.
    EXPECT_EQ(Take(one.server, 16), "<none>");
    one.client.Send(AsBytes("early"));
    EXPECT_EQ(wait(kWaitMs), WaitStatus::Ready);
    // Takes 2 of the 5 bytes. No new data arrives before the next wait, which must still be ready
    // for the remaining "rly".
    EXPECT_EQ(Take(one.server, 2), "ea");
    // What a read left.
    EXPECT_EQ(wait(kWaitMs), WaitStatus::Ready);
    EXPECT_TRUE(poller.Readable(one.server));
    EXPECT_EQ(Take(one.server, 16), "rly");
    EXPECT_EQ(wait(20), WaitStatus::TimedOut);

    // Both of two ready streams, whichever the system names first.
    two.client.Send(AsBytes("b"));
    one.client.Send(AsBytes("a"));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(wait(kWaitMs), WaitStatus::Ready);
    EXPECT_TRUE(poller.Readable(one.server) && poller.Readable(two.server));
    EXPECT_EQ(Take(one.server, 16) + Take(two.server, 16), "ab");

    // A wake wins over data, and the data is still reported after it.
    two.client.Send(AsBytes("kept"));
    std::this_thread::sleep_for(50ms);
    waker.Wake();
    EXPECT_EQ(wait(kWaitMs), WaitStatus::Woken);
    waker.Reset();
    EXPECT_EQ(wait(kWaitMs), WaitStatus::Ready);
    EXPECT_TRUE(poller.Readable(two.server));
    EXPECT_EQ(Take(two.server, 16), "kept");

    // A wake ends every wait on the waker, on any thread, and a wait that nothing else would end.
    {
        const auto waitOnOther = [&] {
            // Each thread has a poller of its own; the waker and the silent stream are what they
            // share.
            SocketPoller other;
            other.Add(two.server);
            EXPECT_EQ(other.Wait(kSocketWaitForever, &waker), WaitStatus::Woken);
        };
        const std::jthread first{waitOnOther}, second{waitOnOther};
        std::this_thread::sleep_for(20ms);
        waker.Wake();
        EXPECT_EQ(wait(kSocketWaitForever), WaitStatus::Woken);
    }
    // Stands after the block because the two threads are joined at its end. A Reset before that
    // could leave a thread that started late waiting forever.
    waker.Reset();

    // A close after data, seen after the data and for as long as anyone looks.
    one.client.Send(AsBytes("last"));
    one.client.Close();
    // The close has to be reported again on the third round, although the second has already read
    // it.
    for (const char* expected : {"last", "<closed>", "<closed>"}) {
        EXPECT_EQ(wait(kWaitMs), WaitStatus::Ready);
        EXPECT_EQ(Take(one.server, 16), expected);
    }
}

} // namespace
} // namespace korvane::test
