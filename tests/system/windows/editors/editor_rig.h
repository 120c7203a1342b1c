// A control in front of nginx, which serves the editors' pages and passes the simulated camera's picture on.
#pragma once

#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"
#include "support/peers/servers.h"

#include <sstream>
#include <stdexcept>

namespace korvane::test {

// The control's size that leaves this much for the picture beside a side panel.
inline SIZE EditorSize(int width, int height)
{
    return {width + 230, height + 30};
}

// A page's lines from a record's values: "0 Door 16 8 64 32".
inline std::string Record(const std::string& values)
{
    std::istringstream words{values};
    std::string lines;
    for (std::string word; words >> word;)
        lines += "key=" + word + "\r\n";
    return lines;
}

struct EditorRig {
    explicit EditorRig(const std::string& cameraOptions = "--fps 3")
        : camera{"--family 2k --clip 1 " + cameraOptions},
          nginx{"location /video.mjpg { proxy_buffering off; proxy_pass " + camera.Url() + "; }"}
    {
        nginx.Put("cgi-bin/setpm.cgi", "Set Mask OK\r\n");
        nginx.Put("cgi-bin/setmd.cgi", "Set Motion OK\r\n");
        host.Put("ServerModelType", esrv2KServer);
        host.Put("Url", "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/video.mjpg");
    }

    void Connect(EControlType type)
    {
        host.Put("ControlType", type);
        if (!host.ConnectAndAwaitVideo())
            throw std::runtime_error{"no video"};
    }

    // The visible windows of a class, at any depth.
    std::vector<HWND> Shown(const std::string& className) const
    {
        std::vector<HWND> found;
        EnumChildWindows(
            host.ControlWindow(),
            [](HWND child, LPARAM list) CALLBACK {
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        std::erase_if(found, [&](HWND child) {
            char name[64]{};
            GetClassNameA(child, name, sizeof name);
            return !IsWindowVisible(child) || lstrcmpiA(name, className.c_str()) != 0;
        });
        return found;
    }

    HWND Panel() const { return Shown("ScrollPane").at(0); }
    HWND Region(const char* name) const { return FindWindowExA(host.ControlWindow(), nullptr, "TransWnd", name); }
    bool WaitForRegions(size_t count) const
    {
        return PumpUntil([&] { return Shown("TransWnd").size() == count; });
    }

    SimulatedCamera camera;
    Nginx nginx;
    ControlHost host{{.size = EditorSize(320, 240), .pageUrl = {}}};
};

} // namespace korvane::test
