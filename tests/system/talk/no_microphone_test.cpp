// A program of its own, because Windows programs see the sound devices that were there when they first looked.
#include "talk_host.h"

namespace korvane::test {
namespace {

class NoMicrophone : public TalkHostTest {
protected:
    static void SetUpTestSuite() { Output("pactl exit; while pactl info; do sleep 0.1; done"); }

    static inline std::string warning;

    static void CALLBACK CloseWarning(HWND, UINT, UINT_PTR, DWORD)
    {
        const HWND box = FindWindowA("#32770", "Warning");
        char text[200] = {};
        for (HWND child = nullptr; box && !text[0] && (child = FindWindowExA(box, child, "Static", nullptr));)
            GetWindowTextA(child, text, sizeof text);
        if (text[0]) {
            warning = text;
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
    }
};

TEST_F(NoMicrophone, TalkGivesTheWarning)
{
    Connect();
    host.Put("DisplayErrorMsg", true);
    SetTimer(nullptr, 0, 200, CloseWarning);
    EXPECT_EQ(host.Call("StartMicTalk"), kServerRefused);
    ASSERT_TRUE(PumpUntil([] { return !warning.empty(); }));
    EXPECT_EQ(warning, "Could not initialize audio capture device");
    EXPECT_EQ(TalkStatuses(), "");
    EXPECT_TRUE(VideoRuns());
}

} // namespace
} // namespace korvane::test
