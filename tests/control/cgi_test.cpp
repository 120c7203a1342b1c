// The wording of commands, the reading of answers, and the rules of the system's proxy.
#include "control/cgi/answers.h"
#include "control/cgi/queries.h"
#include "control/proxy_rules/proxy_rules.h"
#include "foundation/base/text.h"

#include <gmock/gmock.h>

namespace korvane {
namespace {

using testing::ElementsAre;

TEST(Queries, ACommandGoesByItsFirstWordAndCannotEndTheRequest)
{
    // Words that match no group go to move with their case kept, like Tele. The number after cust
    // is held between 1 and 10, and a missing one counts as 1. Ampersands and percent signs pass
    // through so that a command can carry further parameters, while spaces, line ends and # are
    // escaped.
    const std::pair<const char*, const char*> cases[] = {
        {"wide", "&zoom=wide"},
        {"auto", "&focus=auto"},
        {"patrol", "&auto=patrol"},
        {"irisauto2", "&iris=auto2"},
        {"close", "&iris=close"},
        {"cust25", "&cust=10"},
        {"cust0", "&cust=1"},
        {"cust", "&cust=1"},
        {"Tele", "&move=Tele"},
        {"left&speed=%32", "&move=left&speed=%32"},
        {"up HTTP/1.0\r\n#", "&move=up%20HTTP/1.0%0d%0a%23"},
    };
    for (const auto& [command, expected] : cases)
        EXPECT_EQ(CommandParameters(command), expected);
}

TEST(Queries, SpeedsAreClampedAndTheWheelIsSlowedDown)
{
    // A second argument of -9 is written as -5, while a first argument of 6 gives an empty string.
    EXPECT_EQ(SpeedParameters(5, -9), "&appspeed=-5&speedapp=-5");
    EXPECT_EQ(SpeedParameters(6, 1), "");
    // Notches are halved and rounded up, so 3 gives a delta of 2. The sign only picks tele or
    // wide.
    for (const auto& [notches, expected] :
         {std::pair{1, "tele&delta=1"}, {2, "tele&delta=1"}, {3, "tele&delta=2"}, {-1, "wide&delta=1"}})
        EXPECT_EQ(WheelZoomParameters(notches), std::string{"&zoom="} + expected);
}

TEST(Answers, PresetsInputsAndSerialData)
{
    // The name starts after the first equals sign and may contain more of them or be empty. A line
    // without a number and a value is skipped, and the last line needs no line end.
    EXPECT_THAT(ParsePresets("Model=X\r\nPreset1=A=B\r\nPresets\r\nPreset7=\nPreset30=Last", kPresetWord),
                ElementsAre(PresetEntry{1, "A=B"}, PresetEntry{7, ""}, PresetEntry{30, "Last"}));

    // An answer without a port number counts for whichever port was asked about. A port that is
    // not listed, or has no value, gives no result rather than low.
    const std::tuple<const char*, int, std::optional<bool>> inputs[] = {
        {"DI1=H\r\nDI2=l\r\n", 1, true},
        {"DI1=H\r\nDI2=l\r\n", 2, false},
        {"DI1=H\r\nDI2=l\r\n", 3, std::nullopt},
        {"DI=L", 4, false},
        {"di0=0", 0, false},
        {"di0=1", 0, true},
        {"DI1=", 1, std::nullopt},
        {"<html>", 1, std::nullopt},
    };
    for (const auto& [answer, port, expected] : inputs)
        EXPECT_EQ(ParseDigitalInput(answer, port), expected) << answer << " port " << port;

    // A character that is no hex digit counts as 0, so x9 becomes 0x09. A lone digit at the end is
    // the upper half of its byte, so 1 becomes 0x10.
    EXPECT_THAT(BytesFromHex("0afFx91"), ElementsAre(0x0A, 0xFF, 0x09, 0x10));
}

TEST(ProxyRules, TheServerForHttpIsFound)
{
    // Port 0 falls back to 80. In a list by protocol only the http entry counts, and a list
    // without one gives an empty host.
    const std::pair<const char*, ProxyAddress> cases[] = {
        {"cache:3128", {"cache", 3128}},
        {"http://cache:0", {"cache", 80}},
        {"ftp=files:21;https=tls:1;http=cache:8080", {"cache", 8080}},
        {"socks=other:1080", {"", 80}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseProxyServer(text), expected) << text;
}

TEST(ProxyRules, ExceptionsMatchWholeHostsInAnyCase)
{
    const LocalNetwork networks[] = {{0, 0}, {0x0A010909, 0xFFFF0000}};
    // A star may stand for nothing, but the text around it must not overlap: ab*ba needs at least
    // four characters, so aba fails. A plus sign is an ordinary character, local also covers names
    // without a dot, and an empty entry matches nothing.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"10.*", "10.1.2.3", true},     {"10.*", "110.1.2.3", false},
        {"a;*.Test", "cam.TEST", true}, {"*.test", "cam.test.evil", false},
        {"Cam.test", "cam.Test", true}, {"c+m.*", "ccm.test", false},
        {"a*b*a", "aba", true},         {"ab*ba", "aba", false},
        {"<local>", "camera", true},    {"<local>", "10.1.2.3", true},
        {"<local>", "10.2.2.3", false}, {"<local>; 10.2.*", "10.2.2.3", true},
        {";", "camera", false},
    };
    for (const auto& [list, host, expected] : cases)
        EXPECT_EQ(BypassesProxy(list, host, networks), expected) << list << " for " << host;
}

} // namespace
} // namespace korvane
