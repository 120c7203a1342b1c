/*
 * Holds the digest code against outside judges: the system's md5sum and base64, the worked example
 * of RFC 2617, and a table of challenge headers with the fields expected from each. The tests
 * share no fixture. The last one relies on DigestNextNonceCount remembering its counts from call
 * to call, so other tests in the same process must not use its peer and nonce names.
 */
#include "foundation/digest/auth.h"
#include "foundation/digest/base64.h"
#include "foundation/digest/md5.h"
#include "foundation/digest/random.h"

#include "foundation/base/text.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

TEST(Digest, AgreesWithMd5sumAndBase64AroundEveryEdge)
{
    // MD5 adds one byte and an eight-byte length before it fills 64-byte blocks: 55 + 9 = 64 still
    // fits one block while 56 needs a second, and 119 and 120 are the same edge one block later.
    // Sizes 0 to 4 cover the remainders of Base64's groups of three.
    for (const size_t size : {0, 1, 2, 3, 4, 55, 56, 57, 63, 64, 65, 119, 120, 128, 70000}) {
        std::string data;
        for (size_t i = 0; i < size; ++i)
            data += static_cast<char>(i * 251 + size); // zero and high bytes among them
        WriteText("data", data);
        const std::string_view view = data;
        // Size 64 is hashed as pieces of 21 and 43 bytes, so a block has to be filled across two
        // pieces; below size 3 the first piece is empty.
        EXPECT_EQ(MD5_HexOfStrings({view.substr(0, size / 3), view.substr(size / 3)}) + Base64_Encode(AsBytes(data)),
                  Output("md5sum data | cut -c-32 | tr -d '\\n'; base64 -w0 data"))
            << size;
    }
}

TEST(Digest, Base64NeedsRoomForItsTerminatorAndNoMore)
{
    char text[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(Base64_Encode(AsBytes("ab"), std::span{text}.first(4)), -1);
    // Two bytes become four characters and a terminator, which needs five places; the returned
    // length leaves the terminator out.
    EXPECT_EQ(Base64_Encode(AsBytes("ab"), text), 4);
    EXPECT_STREQ(text, "YWI=");
}

TEST(Digest, AnswersTheExampleOfRfc2617)
{
    EXPECT_EQ(DigestResponse(DigestHa1("Mufasa", "testrealm@host.com", "Circle Of Life"),
                             {"GET", "/dir/index.html", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "auth",
                              DigestNonceCount(1), "0a4f113b"}),
              "6629fae49393a05397450978507c4ef1");
    EXPECT_NE(RandomNonce(), RandomNonce());
    EXPECT_EQ(RandomSessionCookie().size(), 22u);
}

TEST(Digest, ReadsChallenges)
{
    const std::string longest(kMaxDigestValueLength, 'n');
    const std::pair<std::string, std::string> cases[] = {
        {R"(Digest realm="r", nonce="n")", "r|n|"},
        {R"(digest NONCE=n REALM = "a \"b\", c",qop="auth-int, auth")", R"(a "b", c|n|auth)"},
        {"Digest realm=\"r\",\r\n\tcnonce=\"c\", nonce=\"" + longest + '"', "r|" + longest + "|"},
        {R"(Digest realm="r", nonce="n", Basic realm="other")", "basic r|n|"},
        {"Digest realm=r,nonce=s,algorithm=SHA-256\r\nwww-authenticate: Digest realm=r,nonce=m,algorithm=MD5", "r|m|"},
        {"Digest realm=\"r\"\r\nX-Other: nonce=\"n\"", ""},
        {"Negotiate abc==\r\nProxy-Authenticate: Basic\r\n\r\nWWW-Authenticate: Basic", ""},
        {"Digest realm=\"r\", nonce=\"n" + longest + '"', ""},
        {R"(Digest realm="r", nonce="n", qop="auth-int")", ""},
        {R"(Digest realm="r", nonce="n)", ""},
        {"Digest realm=\"r\rInjected: 1\", nonce=\"n\"", ""},
    };
    // The value lands inside a full header, so a line break in it starts another field, and a
    // blank line ends the header before what follows.
    for (const auto& [value, expected] : cases) {
        const std::string header = "HTTP/1.1 401 No\r\nWWW-Authenticate: " + value + "\r\n\r\n";
        const auto [basic, digest, unanswerable] = FindChallenges(header, "WWW-Authenticate");
        static_cast<void>(unanswerable);
        const std::string found = digest ? digest->realm + "|" + digest->nonce + "|" + digest->qop : "";
        EXPECT_EQ((basic ? "basic " : "") + found, expected) << value;
    }
}

// A camera that keeps one nonce for hours sits beside one that hands out a new nonce with every answer: the kept
// nonce's count must still rise, however many nonces came and went since its last request.
TEST(Digest, CountsOfANonceInUseNeverStartAgain)
{
    // The first count is taken as it comes; the loop checks steps of one from there.
    uint32_t last = DigestNextNonceCount("http://kept:80", "r", "long-lived");
    for (int request = 0; request < 200; ++request) {
        DigestNextNonceCount("http://rotating:80", "r", Format("n%d", request));
        const uint32_t count = DigestNextNonceCount("http://kept:80", "r", "long-lived");
        ASSERT_EQ(count, last + 1) << request;
        last = count;
    }
}

} // namespace
} // namespace korvane::test
