#include "foundation/base/bytes.h"
#include "foundation/base/text.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <climits>

namespace korvane::test {
namespace {

TEST(Bytes, BothByteOrdersAreWrittenAndRead)
{
    Bytes buffer(16);
    ByteWriter out{buffer};
    out.U24BE(0x010203);
    out.U32LE(0x07060504);
    out.U64BE(0x08090A0B0C0D0E0F);
    out.U8(0xFF);
    EXPECT_TRUE(out.Ok());
    EXPECT_EQ(buffer, FromHex("010203 04050607 08090A0B0C0D0E0F FF"));

    ByteReader in{buffer};
    EXPECT_EQ(in.U16BE(), 0x0102);
    EXPECT_EQ(in.U16LE(), 0x0403);
    EXPECT_EQ(in.U32BE(), 0x05060708u);
    EXPECT_EQ(in.U64LE(), 0xFF0F0E0D0C0B0A09u);
    EXPECT_TRUE(in.Ok() && in.AtEnd());
}

TEST(Bytes, AnOverrunTouchesNothingAndSticks)
{
    Bytes buffer = FromHex("AA BB CC");
    ByteReader in{buffer};
    EXPECT_EQ(in.U32BE(), 0u);
    EXPECT_EQ(in.U8(), 0);
    EXPECT_FALSE(in.Ok());

    ByteWriter out{buffer};
    out.U32BE(1);
    out.U8(1);
    EXPECT_FALSE(out.Ok());
    EXPECT_EQ(buffer, FromHex("AA BB CC"));
}

TEST(Text, NumbersFromPeersNeverOverflow)
{
    EXPECT_EQ(LeadingNumber(" -12px"), -12);
    EXPECT_EQ(LeadingNumber("x1"), 0);
    EXPECT_EQ(LeadingNumber("99999999999999999999999"), INT_MAX);
    EXPECT_EQ(LeadingNumber("-99999999999999999999999"), INT_MIN);
    EXPECT_EQ(ParseNumber<uint16_t>("65535"), 65535);
    for (const char* refused : {"65536", "", "12a", "-1", " 1"})
        EXPECT_FALSE(ParseNumber<uint16_t>(refused)) << refused;
}

TEST(Text, SplitsSearchesAndCopiesWithinBounds)
{
    std::string_view text = "one\r\n\n  Last ";
    EXPECT_EQ(TakeLine(text), "one");
    EXPECT_EQ(TakeLine(text), "");
    EXPECT_EQ(FindNoCase(text, "lAST"), 2u);
    EXPECT_EQ(FindNoCase(text, "lAST", 99), std::string_view::npos);
    EXPECT_EQ(Trim(TakeLine(text)), "Last");
    EXPECT_TRUE(text.empty());

    char small[4];
    EXPECT_FALSE(CopyText(small, "four"));
    EXPECT_STREQ(small, "fou");
}

TEST(Sandbox, CommandsShareTheFolderAndPeersAreAwaitedAndKilled)
{
    WriteText("page", "it's here");
    const CommandResult result = RunCommand("cat page; echo " + Quoted("it's not") + " >&2; exit 3");
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.output, "it's here");
    EXPECT_EQ(result.errors, "it's not\n");
    EXPECT_EQ(ReadText(Generated("made.txt", "printf made > $OUT")), "made");
    {
        const Peer server{"python3 -m http.server --bind 127.0.0.1 80", 80};
        EXPECT_EQ(Output("curl -s http://127.0.0.1/page"), "it's here");
    }
    EXPECT_NE(RunCommand("curl -s http://127.0.0.1/page").status, 0);
    EXPECT_THROW(Peer("false", 80), std::runtime_error);
}

} // namespace
} // namespace korvane::test
