// The simulated camera of tools/camera, running beside a test of either build. Link test_camera.
#pragma once

#include "support/process.h"

#include <string>
#include <vector>

namespace korvane::test {

class SimulatedCamera {
public:
    // `options` is its command line: "--family 2k --stamp --fault cut=3,times=1". It listens when this returns.
    explicit SimulatedCamera(const std::string& options = {}, uint16_t port = FreePort());

    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by the path.
    std::string Url(const std::string& path = {}) const;

    // Its log: "GET /cgi-bin/sysinfo.cgi" for each request, and whatever its modules add.
    std::vector<std::string> Log() const;
    // The number of lines that contain the text.
    size_t Count(std::string_view text) const;
    bool WaitFor(std::string_view text, size_t count = 1) const;

    Peer& Process() { return peer_; }

private:
    const uint16_t port_;
    const std::string logPath_;
    Peer peer_;
};

} // namespace korvane::test
