// The WinINet channels as the streaming code uses them.
#include "helpers.h"

#include "foundation/netclient/asynchttp.h"
#include "support/peers/scripted_server.h"

namespace korvane::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::StartsWith;

constexpr uint32_t kPatienceMs = kPatience.count();

// No user or password is set here, so a test that needs a login adds it to its own copy.
AsyncHttpParams Tunnel(uint16_t port)
{
    return {.host = "127.0.0.1", .port = port, .path = "/tunnel", .connectTimeoutMs = kPatienceMs, .cookie = "c00kie"};
}

// True only when the channel became ready in time and took the whole text in one Send. A partial
// send leaves sent below text.size() and counts as a failure.
bool SendThrough(AsyncHttpChannel& channel, std::string_view text)
{
    uint32_t sent = 0, error = 0;
    return channel.WaitSend(kPatienceMs, error) == kOk && channel.Send(AsBytes(text), sent, error) == kOk &&
           sent == text.size();
}

// A GET channel with the login, once the answer's header is there.
AsyncHttpChannelPtr LoggedInGet(uint16_t port)
{
    AsyncHttpParams param = Tunnel(port);
    param.user = kPeerUser;
    param.password = kPeerPassword;
    AsyncHttpChannelPtr channel = AsyncHttp_CreateGetChannel(param);
    uint32_t error = 0;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function has to return the channel.
    EXPECT_EQ(channel->WaitConnect(kPatienceMs, error), kOk);
    EXPECT_THAT(channel->Answer().header, StartsWith("HTTP/1.1 200"));
    return channel;
}

TEST(Channel, AGetBehindDigestDeliversEveryByteBeforeItReportsTheClose)
{
    std::string body;
    // Numbered lines make a lost, repeated or swapped block change the text. At 300000 bytes or
    // more, the body takes at least 300 reads of the 1000-byte block.
    for (int line = 0; body.size() < 300000; ++line)
        body += std::to_string(line) + '\n';
    const Lighttpd server;
    server.Put("tunnel", body);
    const AsyncHttpChannelPtr channel = LoggedInGet(server.Port());

    uint32_t error = 0;
    std::string received;
    uint8_t block[1000];
    Result result = kOk;
    // Recv sets count to what it put into the block, and just that much is appended. The first
    // result other than kOk ends the loop, so a time-out ends it as well and then fails the check
    // for kSockErrClosed.
    for (uint32_t count = 0; (result = channel->WaitRecv(kPatienceMs, error)) == kOk;) {
        ASSERT_EQ(channel->Recv(block, count, error), kOk);
        received += AsText({block, count});
    }
    EXPECT_EQ(result, kSockErrClosed);
    // EXPECT_EQ would print both bodies on a failure; the received size is enough to see where the
    // data stopped.
    EXPECT_TRUE(received == body) << received.size();
}

// Lighttpd judges the Digest answer; the relay in front of it offers Basic as well, as many cameras do.
TEST(Channel, ATunnelsGetTakesDigestWhereBasicIsOfferedToo)
{
    const Lighttpd server;
    server.Put("tunnel", "stream");
    const ScriptedServer relay{
        Relay(server.Port(), [](std::string answer) { return OfferBasicToo(std::move(answer), BasicBeside::After); })};
    LoggedInGet(relay.Port());
    // Each also passes on an empty list. The Contains check after it proves that requests went
    // through the relay and that one carried the Digest answer.
    EXPECT_THAT(relay.Requests(), testing::Each(testing::Not(HasSubstr("Basic"))));
    EXPECT_THAT(relay.Requests(), testing::Contains(HasSubstr("Authorization: Digest")));
}

TEST(Channel, BothHalvesOfATunnelCarryItsCookieAndItsData)
{
    std::atomic<int> messages{0};
    const ScriptedServer server{[&](const ScriptedServer::Client& client) {
        // Reading up to the dot joins "one " and "two." into one message however they were split
        // on the way. A GET is not read from and goes straight to the silence.
        if (client.request.starts_with("POST") && client.ReadUntil(".") == "one two.")
            ++messages;
        client.StaySilent();
    }};
    const auto arrived = [&](int count) { return WaitUntil([&] { return messages == count; }); };
    AsyncHttpParams param = Tunnel(server.Port());

    const AsyncHttpChannelPtr stream = AsyncHttp_CreatePostChannel(param, std::nullopt);
    EXPECT_TRUE(SendThrough(*stream, "one ") && SendThrough(*stream, "two.") && arrived(1));
    EXPECT_THAT(server.Requests().at(0), AllOf(HasSubstr("Content-Length: 32767\r\n"),
                                               HasSubstr("Content-Type: application/x-qnmr-tunnelled\r\n")));

    // The second message must not wait for an answer to the first.
    param.rtspTunnel = true;
    param.user = kPeerUser;
    const AsyncHttpChannelPtr sender = AsyncHttp_CreateTunnelChannel(param);
    // The server falls silent after each message it counts, so arrived(3) is reached by a further
    // POST and not by more data on the first one.
    EXPECT_TRUE(SendThrough(*sender, "one two.") && arrived(2) && SendThrough(*sender, "one two.") && arrived(3));

    const AsyncHttpChannelPtr receiver = AsyncHttp_CreateGetChannel(param);
    // The stream sent one POST, the sender two, and the receiver adds its GET: four requests, with
    // the GET at index 3. ASSERT, because the next line reads that index.
    ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 4; }));
    EXPECT_THAT(server.Requests()[3], HasSubstr("Accept: application/x-rtsp-tunnelled\r\n"));
    EXPECT_THAT(server.Requests(), testing::Each(HasSubstr("x-sessioncookie: c00kie\r\n")));
}

} // namespace
} // namespace korvane::test
