/*
 * Checks that a literal address is answered by the time the constructor returns, while a name is
 * answered later and collected with Wait. The second test leaves one look-up hanging on a silent
 * name server while another name still resolves, then measures how soon a stop ends ResolveHost
 * and how soon a pending look-up can be dropped.
 */
#include "foundation/os/thread.h"
#include "foundation/socket/lookup.h"
#include "support/peers/servers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace korvane::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPromptBound = SilentNameServer::kStopBound;
constexpr uint32_t kLookingMs = 300;

std::chrono::milliseconds Since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST(HostLookup, LiteralsAreAnsweredAtOnceAndNamesOnTheirOwnThread)
{
    const HostLookup dotted{"10.1.2.3", 80};
    EXPECT_TRUE(dotted.Done());
    EXPECT_EQ(dotted.Answer().ipv4, SocketAddress::Ipv4(0x0A010203, 80));
    const HostLookup bracketed{"[::1]", 554};
    EXPECT_TRUE(bracketed.Done());
    EXPECT_EQ(bracketed.Answer().ipv6, SocketAddress::Loopback(AddressFamily::Ipv6, 554));
    EXPECT_FALSE((HostLookup{"", 80}.Answer().Found()));

    HostLookup named{"localhost", 80};
    EXPECT_FALSE(named.Answer().Found());
    ASSERT_TRUE(named.Wait(kPatience.count()));
    EXPECT_EQ(named.Answer().ipv4, SocketAddress::Loopback(AddressFamily::Ipv4, 80));
    EXPECT_TRUE(named.Wait(0));
}

TEST(HostLookup, AStopDoesNotWaitForASilentNameServer)
{
    const SilentNameServer silent;
    SocketWaker stop;
    HostLookup pending{"camera.test", 80};
    EXPECT_FALSE(pending.Wait(kLookingMs, &stop));

    // Another look-up is not held up by the silent one.
    HostLookup known{"localhost", 80};
    EXPECT_TRUE(known.Wait(kPatience.count()));
    EXPECT_TRUE(known.Answer().ipv4);

    // The clock starts before the stopper thread does, so the thread's whole 300 ms sleep lies
    // inside the measured time and the lower bound below holds however late the thread gets to
    // run.
    const auto start = Clock::now();
    const std::jthread stopper{[&] {
        OSThread_Sleep(kLookingMs);
        stop.Wake();
    }};
    EXPECT_FALSE(ResolveHost("camera.test", 80, stop));
    const auto waited = Since(start);
    EXPECT_GE(waited.count(), kLookingMs);
    EXPECT_LT(waited, kLookingMs * 1ms + kPromptBound);
    EXPECT_FALSE(pending.Wait(0, &stop));

    // Giving a look-up up takes no time either.
    const auto givingUp = Clock::now();
    pending = HostLookup{};
    EXPECT_LT(Since(givingUp), kPromptBound);
    std::cout << "the stop came " << waited.count() - kLookingMs << " ms late\n";
}

} // namespace
} // namespace korvane::test
