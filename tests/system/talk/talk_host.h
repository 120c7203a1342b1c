// A host whose control is connected to a dual-stream camera, which plays RTSP. Its SIP side is left to SIPp.
#pragma once

#include "control/outcomes.h"
#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"
#include "support/sipp.h"

namespace korvane::test {

class TalkHostTest : public ::testing::Test {
protected:
    void Connect()
    {
        host.Put("ServerModelType", esrv7KDualStream);
        host.Put("RemoteIPAddr", "127.0.0.1");
        host.Put("HttpPort", camera.Port());
        host.Put("UserName", sipp::kUser);
        host.Put("Password", sipp::kPassword);
        ASSERT_TRUE(host.ConnectAndAwaitVideo()) << ::testing::PrintToString(camera.Log());
        ASSERT_EQ(host.Number("ServerModelType"), esrv7KDualStream);
        host.ClearEvents();
    }

    bool VideoRuns() { return host.WaitForEvent("OnNewVideo", host.Count("OnNewVideo") + 3); }

    // From now on, the text of a warning box goes into `warning`, and the box is closed.
    static void CloseWarnings() { SetTimer(nullptr, 0, 200, CloseWarning); }
    static inline std::string warning;

    // The statuses since the last call, once all messages have been delivered: "12" is a whole talk.
    std::string TalkStatuses()
    {
        PumpFor(200ms);
        std::string statuses;
        for (const HostEvent& event : host.Events()) {
            if (event.name == "OnTalkStatus")
                statuses += event.arguments[0].Text();
        }
        host.ClearEvents();
        return statuses;
    }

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

    // Detection finds this one on the page that does not tell the SIP port.
    SimulatedCamera camera{"--family 7k --sysinfo RTSPPort= --serve-rtsp --rtsp-no-audio --size 176x144 --fps 5"};
    ControlHost host;
};

} // namespace korvane::test
