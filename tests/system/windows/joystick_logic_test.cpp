// The joystick's commands and its table of actions.
#include "control/windows/joystick/actions.h"
#include "control/windows/joystick/steering.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(Steering, SendsEachChangeAndAStopUntilItHasGoneOut)
{
    // Each row is one poll: the axes, the command expected (null for none), whether the request
    // could be sent, and whether that is to be announced. Only the first start and the stop that
    // got through are announced.
    const struct {
        int x, y;
        const char* command;
        bool sent;
        bool announced;
    } polls[] = {
        {9, -9, nullptr},
        {50, -25, "vx=5&vy=2&vs=5", true, true},
        {50, -29, nullptr},
        {-10, 30, "vx=-1&vy=-3&vs=3", true, false},
        {0, 0, "vx=0&vy=0&vs=0", false, false},
        {0, 0, "vx=0&vy=0&vs=0", false, false},
        {10, 0, "vx=1&vy=0&vs=1", true, false},
        {10, 0, nullptr},
        {0, 0, "vx=0&vy=0&vs=0", true, true},
        {0, 0, nullptr},
    };
    Steering move{Steering::Motion::Move};
    for (const auto& poll : polls) {
        SCOPED_TRACE(&poll - polls);
        const auto command = move.Next(AxesToSpeeds(poll.x, poll.y, 30));
        ASSERT_STREQ(command ? command->c_str() : nullptr, poll.command);
        // Settle is asked only about a command that Next has given.
        EXPECT_EQ(command && move.Settle(poll.sent), poll.announced);
    }
}

// Lines("Preset", 2) gives Preset0=Preset#0 and Preset1=Preset#1, so a name tells which key it
// came from.
std::string Lines(const std::string& key, int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += key + std::to_string(i) + "=" + key + "#" + std::to_string(i) + "\r\n";
    return lines;
}

TEST(PresetActions, IdsRunThroughThePresetsAndThenTheStreams)
{
    const PresetActions actions{Lines("Preset", 3) + Lines("ePTZ_s0_Preset", 2) + Lines("ePTZ_s2_Preset", 4) +
                                Lines("ePTZ_s3_Preset", 4) + Lines("ePTZ_s4_Preset", 9)};
    // Ids 0 to 11 are the fixed actions and 12 to 14 the presets. Streams 0 to 3 follow with as
    // many ids each as the fullest of them needs, here 4; stream 4 is ignored. So stream 0 has 15
    // to 18, of which 17 is unnamed, and stream 2 starts at 23.
    EXPECT_EQ(actions.ActionCount(), 12 + 3 + 4 * 4);
    EXPECT_FALSE(actions.Find(11) || actions.Find(31) || actions.Find(14)->stream);
    EXPECT_EQ(actions.Find(14)->name, "Preset#2");
    EXPECT_EQ(actions.Find(17)->name, "");
    EXPECT_EQ(actions.Find(24)->name, "ePTZ_s2_Preset#1");
    EXPECT_EQ(actions.Find(30)->stream, 3);

    EXPECT_EQ(PresetActions{"Preset0=" + std::string(99, 'x') + "\n"}.Find(12)->name.size(), 40u);
    EXPECT_EQ(PresetActions{Lines("Preset", 200)}.ActionCount(), 12 + 128);
    // After 12 + 128 there is room for 410, which four equal blocks cannot fill, so the cut at 550
    // falls on the total.
    EXPECT_EQ(PresetActions{Lines("Preset", 200) + Lines("ePTZ_s3_", 200)}.ActionCount(), 550);
}

TEST(ButtonMap, AButtonHasOneActionAndDamageCountsAsNone)
{
    // A character's place is the action and its value the button, in base 36: c is 12 and z is 35.
    // The question mark is damage, and places past the end hold nothing.
    std::wstring map = L"c?c";
    EXPECT_EQ(ButtonOfAction(map, 1), 0);
    EXPECT_EQ(ButtonOfAction(map, 3), 0);
    // Button 12 stands at actions 0 and 2, and the first one counts.
    EXPECT_EQ(ActionOfButton(map, 12), 0);
    // Assigning clears the button from its other places and pads a short map with zeros. Button 36
    // has no digit, so action 6 stays at 0.
    AssignButton(map, 4, 12);
    AssignButton(map, 5, 35);
    AssignButton(map, 6, 36);
    EXPECT_EQ(map.substr(0, 8), L"0?00cz00");
    EXPECT_FALSE(ActionOfButton(map, 0) || ActionOfButton(map, 36));
}

} // namespace
} // namespace korvane
