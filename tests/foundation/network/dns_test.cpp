#include "foundation/net/netutility.h"

#include "support/files.h"
#include "support/peers/servers.h"

#include <gtest/gtest.h>

#include <iostream>
#include <thread>

namespace korvane::test {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

TEST(Dns, AsksDnsmasq)
{
    const Dnsmasq server{"host-record=camera.test,10.1.2.3\ncname=door.test,camera.test\nhost-record=six.test,::1\n"};
    const std::tuple<std::string, Result, uint32_t> cases[] = {
        {"camera.test", kOk, 0x0A010203}, {"Door.Test.", kOk, 0x0A010203},
        {"010.0.0.9", kOk, 0x0A000009},   {"gone.test", kDnsErrNoSuchName, 0},
        {"six.test", kFailed, 0},         {"refused.example", kFailed, 0},
        {"empty..test", kFailed, 0},      {std::string(600, 'x'), kFailed, 0},
    };
    for (const auto& [host, result, expected] : cases) {
        uint32_t address = 0;
        EXPECT_EQ(NetUtility_DNSResolve(kLoopback, host, 30, &address), result) << host;
        EXPECT_EQ(address, expected) << host;
    }
    // Whether the questions arrived, and whether the server still runs.
    if (HasFailure())
        std::cout << "dnsmasq's log:\n" << server.Log() << RunCommand("ss -Hanu").output;
}

TEST(Dns, IgnoresForgedRepliesAndGivesUpOnSilence)
{
    const Socket server = Socket::BindUdp(SocketAddress::Ipv4(kLoopback, 53));
    const Socket forger = Socket::BindUdp(SocketAddress::Ipv4(kLoopback));
    // This thread answers a single query, so the second lookup below meets silence. It is declared
    // after the sockets and therefore joined before they close.
    const std::jthread answering{[&] {
        Bytes query(512);
        SocketAddress client;
        if (server.WaitReadable(kPatience.count()) != WaitStatus::Ready)
            return;
        query.resize(server.ReceiveFrom(query, &client).count);
        if (query.size() < 12)
            return;
        const auto reply = [&](const Socket& from, uint8_t host, std::optional<size_t> spoiled = {}) {
            Bytes message = query;
            // The query becomes a reply: the top bit of byte 2 marks it as one, and byte 7 is the
            // low byte of the answer count.
            message.at(2) |= 0x80;
            message.at(7) = 1;
            if (spoiled)
                message.at(*spoiled) ^= 1;
            // C00C points back to offset 12, the name in the question; then come type A, class IN,
            // a zero lifetime, length 4 and the first three bytes of the address.
            for (const uint8_t byte : FromHex("C00C 0001 0001 00000000 0004 0A0000"))
                message.push_back(byte);
            message.push_back(host);
            from.SendTo(message, client);
        };
        reply(forger, 1);
        reply(server, 2, 0);  // another identifier
        reply(server, 3, 13); // another name
        // The three replies before this one are wrong in sender, identifier or name, so the
        // address must end in 4. Byte 13 is the first letter of the name, after its length at 12.
        reply(server, 4);
    }};
    uint32_t address = 0;
    EXPECT_EQ(NetUtility_DNSResolve(kLoopback, "camera.test", 30, &address), kOk);
    EXPECT_EQ(address, 0x0A000004u);
    EXPECT_EQ(NetUtility_DNSResolve(kLoopback, "camera.test", 1, &address), kFailed);
}

TEST(Dns, TakesAnAddressOnlyFromAWholeRecord)
{
    const std::string front = "1234 8180 0001 0001 0000 0000  01 61 00 0001 0001 ";
    // The record's name ends in a pointer to offset 0x10C = 268, beyond this 37-byte message. It
    // still parses, so the name is stepped over and not followed.
    const Bytes whole = FromHex(front + "01 62 C10C 0001 0001 00000000 0004 0A000001");
    uint32_t address = 0;
    EXPECT_EQ(NetUtility_ParseDNSReply(0x1234, whole, &address), kOk);
    // A reply cut at any point must fail, even with just the last byte of the address missing.
    for (size_t size = 0; size < whole.size(); ++size)
        EXPECT_EQ(NetUtility_ParseDNSReply(0x1234, ByteView{whole}.first(size), &address), kFailed) << size;
    EXPECT_EQ(NetUtility_ParseDNSReply(0x1234, FromHex(front + "C00C 0001 0001 00000000 0002 0A00"), &address),
              kFailed);
    EXPECT_EQ(NetUtility_ParseDNSReply(0x1234, FromHex("1234 8187 0001 0000 0000 0000"), &address), kFailed);
}

TEST(Dns, ClassifiesAddressesAndFindsTheSystemsServers)
{
    const std::pair<const char*, IpType> cases[] = {
        {"10.1.2.3", IpType::Private},      {"172.31.0.1", IpType::Private}, {"172.32.0.1", IpType::Public},
        {"192.168.9.9", IpType::Private},   {"0.0.0.0", IpType::Invalid},    {"1.2.3.256", IpType::Invalid},
        {"169.254.7.7", IpType::LinkLocal},
    };
    for (const auto& [text, type] : cases)
        EXPECT_EQ(NetUtility_GetIPType(text), type) << text;

    Output("printf 'nameserver 127.0.0.5\\nnameserver 127.0.0.6\\n' >resolv; mount --bind resolv /etc/resolv.conf");
    uint32_t first = 0, second = 0;
    EXPECT_EQ(NetUtility_GetDNSServers(&first, &second), kOk);
    EXPECT_EQ(first, kLoopback + 4);
    EXPECT_EQ(second, kLoopback + 5);
}

} // namespace
} // namespace korvane::test
