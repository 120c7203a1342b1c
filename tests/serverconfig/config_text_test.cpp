#include "serverconfig/config_copy.h"
#include "serverconfig/pages.h"
#include "serverconfig/vocabulary.h"
#include "serverconfig/vocabulary_table.h"
#include "support/file_faults.h"
#include "support/files.h"
#include "support/leftover_copies.h"
#include "support/platform.h"

#include <gtest/gtest.h>

#include <regex>

namespace korvane::test {
namespace {

// Lines are written with "|" between them.
std::string Lines(std::string text)
{
    std::ranges::replace(text, '|', '\n');
    return text + "\n";
}

TEST(ConfigText, FindsValuesByNameAndIndex)
{
    const std::string text =
        WithLineEnds(Lines("[system]|<Name>|Gate [2]|<list>|(1)a<b>c|(02)b|(3)Lobby (east)|<empty>|<next>|1|"
                           "# [SERIAL1] port|<custom ccd commands>|UP|a[1]b|HOME|h|(7)near|DOWN|"
                           "[other]|<late>|x"),
                     "\r\n");
    const struct {
        ConfigAddress address;
        const char* expected;
    } cases[] = {
        {{"SYSTEM", "name", -1}, "Gate [2]"},
        {{"system", "name", 0}, "Gate [2]"},
        {{"system", "name", 1}, "?"},
        {{"system", "list", -1}, "(1)a<b>c"},
        {{"system", "list", 1}, "a<b>c"},
        {{"system", "list", 2}, "?"},
        {{"system", "list", 3}, "Lobby (east)"},
        {{"system", "empty", -1}, "?"},
        {{"system", "late", -1}, "?"},
        {{"SERIAL1", "custom ccd commands", 0}, "h"},
        {{"SERIAL1", "custom ccd commands", 1}, "a[1]b"},
        {{"SERIAL1", "custom ccd commands", 2}, "?"},
        {{"SERIAL1", "custom ccd commands", 7}, "near"},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(FindConfigValue(text, address).value_or("?"), expected) << address.key << " " << address.index;
}

TEST(ConfigText, WritesOnlyTheAddressedLine)
{
    const struct {
        const char* before;
        ConfigAddress address;
        const char* after;
    } cases[] = {
        {"[s]|<k>|YES|<n>|1", {"S", "K", 0}, "[s]|<k>|new|<n>|1"},
        {"[s]|<k>|(4)old", {"s", "k", -1}, "[s]|<k>|new"},
        {"[s]|<k>|Lobby (east)", {"s", "k", 0}, "[s]|<k>|new"},
        {"[s]|<k>|(1)a|(3)c", {"s", "k", 2}, "[s]|<k>|(1)a|(2)new|(3)c"},
        {"[s]|<k>|(1)a|(03)c", {"s", "k", 3}, "[s]|<k>|(1)a|(3)new"},
        {"[s]|<k>|(1)a|<n>", {"s", "k", 2}, "[s]|<k>|(1)a|(2)new|<n>"},
        {"[s]|<k>|a|b", {"s", "k", 1}, "[s]|<k>|a|(1)new|b"},
        {"[s]|<n>|1|[t]|<k>|2", {"s", "k", 0}, "[s]|<n>|1|<k>|(0)new||[t]|<k>|2"},
        {"[s]|<n>|1", {"t", "k", -1}, "[s]|<n>|1||[t]|<k>|new"},
        {"[SERIAL]|<PT control commands>|HOME|h|UP|u|DOWN|d",
         {"SERIAL", "PT control commands", 1},
         "[SERIAL]|<PT control commands>|HOME|h|UP|new|DOWN|d"},
        {"[SERIAL]|<PT control commands>|UP|<n>|1",
         {"SERIAL", "PT control commands", 1},
         "[SERIAL]|<PT control commands>|UP|new|<n>|1"},
    };
    for (const auto& [before, address, after] : cases)
        EXPECT_EQ(WithConfigValue(Lines(before), address, "new"), Lines(after)) << before;
}

TEST(ConfigText, AValueCannotAddEntries)
{
    const std::string text = Lines("[s]|<k>|old");
    for (const char* value : {"a\nb", "a\r", "[SYSTEM]", " <reset>", "(1) Gate"})
        EXPECT_FALSE(WithConfigValue(text, {"s", "k", 0}, value)) << value;
    EXPECT_EQ(WithConfigValue(Lines("[s]|<k>|(1)a"), {"s", "k", 0}, "(2) Gate"), Lines("[s]|<k>|(0)(2) Gate|(1)a"));
    EXPECT_FALSE(WithConfigValue(text, {"s", "k>x", 0}, "1"));
    EXPECT_EQ(WithConfigValue(text, {"s", "k", 0}, "Gate [2] a<b>c"), Lines("[s]|<k>|Gate [2] a<b>c"));
    EXPECT_EQ(WithConfigValue(text, {"s", "k", 1}, "[x]"), Lines("[s]|<k>|old|(1)[x]"));
}

TEST(Vocabulary, NamesEntriesByFamilyAndModel)
{
    const struct {
        const char* model;
        uint32_t entry;
        const char* expected;
    } cases[] = {
        {"KV3100", 6, "SYSTEM/software version"},
        {"KV7100", 6, "system/firmwareversion"},
        {"QM-A01", 79, "network/type"},
        {"KV6100", 82, "network/rstpport"},
        {"KV2100", 56, "NETWORK/local ftp port"},
        {"KV3100", 56, "NETWORK/ftp port"},
        {"KV2100", 18, "SYSTEM ADDON/NTP Update Interval"},
        {"KV5100", 194, "ddns/usernameemail"},
        {"KV2400", 9, "SYSTEM/pszenabled2"},
        {"KV2100", 9, "?"},
        {"KV6100", 105, "?"},
        {"KV6130", 105, "video/whitebalance"},
        {"KV7100", 271, "?"},
        {"PT7100", 271, "camctrl/panspeed"},
        {"PT6100", 276, "system/enableir"},
        {"PT3100", 16, "CAMERA CONTROL/I.R. control"},
        {"QM-D04-QNMR", 220, "ddnsqnmr/email"},
        {"QM-D04-QNMR", 690, "multicast/ipaddress"},
        {"QM-D04-QNMR", 482, "SERIAL/databit"},
        {"KV5100", 690, "?"},
        {"KV7100", 220, "?"},
        {"VS2400", 482, "SERIAL1/data bits"},
        {"VS2400", 2 << 16 | 482, "SERIAL2/data bits"},
        {"VS2400", 497, "SERIAL2/custom ccd commands"},
        {"VS2400", 498, "SERIAL/enable camera control"},
        {"VS2100", 490, "?"},
        {"IP3101", 489, "SERIAL/PT control commands"},
        {"IP3102", 489, "?"},
        {"IP3102", 393, "SYSTEM/demo enabled"},
        {"VS3102", 393, "?"},
        {"KV7100", 1 << 16 | 101, "video1/text"},
        {"KV7100", 129, "?"},
        {"KV9100", 0, "?"},
        {"", 0, "?"},
    };
    for (const auto& [model, entry, expected] : cases) {
        const auto name = FindEntryName(model, entry, {});
        EXPECT_EQ(name ? name->section + "/" + name->key : "?", expected) << model << " " << entry;
    }
}

// A password or key that a new row brings is kept from pages as the others are.
TEST(Vocabulary, EveryPasswordAndKeyIsASecret)
{
    const auto looksSecret = [](std::string_view cell) {
        const std::string key{cell.substr(cell.find(']') + 1)};
        return (key.find("pass") != key.npos && key.find("passive") == key.npos) ||
               std::regex_match(key, std::regex{"(pre ?shared ?)?key ?[0-9]?"});
    };
    for (const VocabularyGroup& group : VocabularyGroups()) {
        for (const VocabularyRow& row : group.rows) {
            const bool secret = std::ranges::any_of(
                std::initializer_list<const char*>{row.family2, row.family3, row.family456, row.family7}, looksSecret);
            EXPECT_EQ(ConfigEntryHoldsSecret(row.entry), secret) << row.entry;
            EXPECT_EQ(ConfigEntryHoldsSecret(2 << 16 | row.entry), secret) << row.entry;
        }
    }
}

std::string Exported(const ConfigCopy& copy)
{
    const TemporaryFile file{"test"};
    return copy.Export(file) == kOk ? WithLineEnds(ReadText(file.Path()), "\n") : "?";
}

TEST(ConfigCopy, FollowsTheFirmwaresWirelessNames)
{
    ConfigCopy copy;
    copy.SetModel("PT3100");
    ASSERT_EQ(copy.Replace(Lines("[WIRELESS]|<key hex-format>|NO|<key 0>|a|<key 1>|b")), kOk);
    std::string value;
    EXPECT_EQ(copy.ReadEntry(159, 0, &value), kOk);
    EXPECT_EQ(value, "ASCII");
    EXPECT_EQ(copy.WriteEntry(159, 0, "hex"), kOk);
    EXPECT_EQ(copy.WriteEntry(162, 0, "c"), kOk);
    EXPECT_EQ(Exported(copy), Lines("[WIRELESS]|<key hex-format>|Yes|<key 0>|a|<key 1>|c"));
}

TEST(ConfigCopy, AWriteThatFailsAtAnyFileOperationChangesNothing)
{
    ConfigCopy copy;
    EXPECT_EQ(copy.Write({"image", "hue", 0}, "5"), kConfigErrFile) << "nothing is downloaded yet";
    const std::string before = Lines("[image]|<hue>|\x1A");
    ASSERT_EQ(copy.Replace(before), kOk);
    for (int operation = 0;; ++operation) {
        Result result = kOk;
        {
            const FileFault fault{operation, FileFaultKind::FailOnce};
            result = copy.Write({"image", "hue", 0}, "5");
        }
        if (result == kOk)
            break;
        ASSERT_EQ(result, kConfigErrFile);
        ASSERT_EQ(Exported(copy), before) << operation;
    }
    EXPECT_EQ(Exported(copy), Lines("[image]|<mode>|save|<hue>|5"));
}

TEST(ConfigCopy, OnlyTheUserMayOpenItAndWhatAnEndedProcessLeftIsRemoved)
{
    const TemporaryFile copy{"cfg"};
    ASSERT_EQ(copy.Create("[SYSTEM]\n<password>\ns3cret\n"), kOk);
    EXPECT_FALSE(OthersMayOpen(copy.Path()));
    ASSERT_EQ(ConfigIni_SetValue(copy.Path(), {"SYSTEM", "password"}, "other"), kOk);
    EXPECT_FALSE(OthersMayOpen(copy.Path())) << "nor after an edit";
    WriteText("plain", "");
    EXPECT_TRUE(OthersMayOpen("plain"));

    const LeftoverCopies leftovers;
    RemoveStaleTemporaryFiles();
    leftovers.ExpectOnlyTheStaleOnesGone();
    EXPECT_TRUE(Exists(copy.Path())) << "this process's own";
}

TEST(ConfigPages, KnowTheConfigurationDownloadInEverySpelling)
{
    const std::pair<const char*, bool> cases[] = {
        {"/cgi-bin/admin/configfile.cgi", true},
        {"/Setup/ParaFile.HTML?x=1", true},
        {"/cgi-bin//admin/./configfile.cgi#a", true},
        {"/a/../cgi-bin/admin/%63onfigfile.cgi", true},
        {"\\cgi-bin\\admin\\configfile.cgi", true},
        {"/cgi-bin/admin/configfile.cgi/more", true},
        {"/cgi-bin/admin/configfile.cgi%00.jpg", true},
        {"/cgi-bin/admin/configfile.cgix", false},
        {"/cgi-bin/admin/getparam.cgi", false},
        {"/x?/cgi-bin/admin/configfile.cgi", false},
        {"/", false},
        {"", false},
    };
    for (const auto& [target, download] : cases)
        EXPECT_EQ(ServerConfig_IsDownloadTarget(target), download) << target;
}

TEST(ConfigPages, GiveTheFtpPortOrNothing)
{
    const std::pair<const char*, uint16_t> cases[] = {
        {R"(<input value="1" name="ftpp" value="2121">)", 2121},
        {"<input name=ftpp value=99>", 99},
        {"<input name=ftpp value=65536>", 0},
        {"<input name=ftpp value=-21>", 0},
        {R"(<input name=ftpp value="">21)", 0},
        {"<input name=ftp value=21>", 0},
    };
    for (const auto& [page, port] : cases)
        EXPECT_EQ(ServerConfig_ParseFtpPort(page), port) << page;
}

} // namespace
} // namespace korvane::test
