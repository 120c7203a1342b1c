#include "foundation/net/socklib.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace korvane::test {
namespace {

constexpr uint32_t kWaitMs = kPatience.count();

SockLibRef Connect(uint16_t port, decltype(SockLib_WrapSocket) wrap = SockLib_WrapSocket)
{
    Socket socket;
    HSockLibObject object = nullptr;
    EXPECT_EQ(SockLib_ConnectTCP(&socket, "127.0.0.1", std::to_string(port).c_str(), nullptr, nullptr, false), kOk);
    EXPECT_EQ(wrap(&object, std::move(socket)), kOk);
    return SockLibRef{object};
}

TEST(SockLib, TheFirstReleaseEndsTheConnectionForAHolderWhoIsWaiting)
{
    const Socket listener = Socket::ListenTcp(SocketAddress::Loopback(AddressFamily::Ipv4));
    SockLibRef first = Connect(listener.LocalAddress().Port());
    ASSERT_EQ(SockLib_WaitConnect(first.get(), kWaitMs), kOk);
    const SockLibRef second = ShareSockLibObject(first.get());

    uint8_t bytes[4];
    uint32_t count = 1, error = 1;
    EXPECT_EQ(SockLib_Recv(second.get(), bytes, &count, &error), kOk);
    EXPECT_EQ(count + error, 0u);
    EXPECT_EQ(SockLib_WaitRecv(second.get(), 0), kSockErrTimeout);

    const std::jthread releaser{[&] {
        std::this_thread::sleep_for(50ms);
        first.reset();
    }};
    EXPECT_EQ(SockLib_WaitRecv(second.get(), kSocketWaitForever), kSockErrSocket);
    EXPECT_EQ(SockLib_Recv(second.get(), bytes, &count), kSockErrClosed);
    const Socket peer = listener.Accept();
    peer.WaitReadable(kWaitMs);
    EXPECT_EQ(peer.Receive(bytes).status, IoStatus::Closed);
}

TEST(SockLib, ASendOnlyObjectNoticesAFullAndAClosedConnection)
{
    const Socket listener = Socket::ListenTcp(SocketAddress::Loopback(AddressFamily::Ipv4));
    const SockLibRef object = Connect(listener.LocalAddress().Port(), SockLib_WrapSendSocket);
    ASSERT_EQ(SockLib_WaitConnect(object.get(), kWaitMs), kOk);
    EXPECT_EQ(SockLib_WaitRecv(object.get(), 0), kErrNotSupported);

    const std::vector<uint8_t> block(64 * 1024);
    Result result;
    for (uint32_t sent = 0; (result = SockLib_WaitSend(object.get(), 50)) == kOk;)
        ASSERT_EQ(SockLib_Send(object.get(), block, &sent), kOk);
    EXPECT_EQ(result, kSockErrTimeout);
    listener.Accept().Close();
    EXPECT_EQ(SockLib_WaitSend(object.get(), kWaitMs), kSockErrSocket);
}

TEST(SockLib, ConnectFailuresAreToldApart)
{
    EXPECT_EQ(SockLib_WaitConnect(Connect(FreePort()).get(), kWaitMs), kSockErrException);
    EXPECT_EQ(SockLib_WaitConnect(Connect(FreePort(), SockLib_WrapSendSocket).get(), kWaitMs), kSockErrException);
    Socket socket;
    for (const char* port : {"0", "65616", "no-such-service"})
        EXPECT_EQ(SockLib_ConnectTCP(&socket, "127.0.0.1", port, nullptr, nullptr, false), kFailed) << port;
    EXPECT_EQ(SockLib_ConnectTCP(&socket, "::1", "80", nullptr, nullptr, true), kFailed);
    EXPECT_TRUE(LooksLikeDottedIpv4("10.0.0.1"));
    EXPECT_FALSE(LooksLikeDottedIpv4("1.2.3.4a"));
}

} // namespace
} // namespace korvane::test
