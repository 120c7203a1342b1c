// A program of its own, because Windows programs see the sound devices that were there when they first looked.
#include "talk_host.h"

namespace korvane::test {
namespace {

class NoMicrophone : public TalkHostTest {
protected:
    static void SetUpTestSuite() { Output("pactl exit; while pactl info; do sleep 0.1; done"); }
};

TEST_F(NoMicrophone, TalkGivesTheWarning)
{
    Connect();
    host.Put("DisplayErrorMsg", true);
    CloseWarnings();
    EXPECT_EQ(host.Call("StartMicTalk"), kServerRefused);
    ASSERT_TRUE(PumpUntil([] { return !warning.empty(); }));
    EXPECT_EQ(warning, "Could not initialize audio capture device");
    EXPECT_EQ(TalkStatuses(), "");
    EXPECT_TRUE(VideoRuns());
}

} // namespace
} // namespace korvane::test
