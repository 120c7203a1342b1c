/*
 * Starts the Python camera as a child process on a given port and learns what it was asked by
 * reading its log file. Each query reads the whole file anew, so the results follow the running
 * camera.
 */
#include "support/camera/simulated_camera.h"

#include "foundation/base/text.h"
#include "support/files.h"

namespace korvane::test {
namespace {

std::string CommandLine(const std::string& options, uint16_t port, const std::string& logPath)
{
    // With exec the shell is replaced by Python, so the process that was started is the camera
    // itself.
    return Format("exec /usr/bin/python3 %s --port %u --log %s %s", Quoted(SourcePath("tools/camera/camera")).c_str(),
                  port, Quoted(logPath).c_str(), options.c_str());
}

} // namespace

SimulatedCamera::SimulatedCamera(const std::string& options, uint16_t port)
    : port_{port},
      logPath_{ScratchPath(Format("camera-%u.log", port))},
      peer_{CommandLine(options, port, logPath_), port}
{}

std::string SimulatedCamera::Url(const std::string& path) const
{
    return Format("http://127.0.0.1:%u%s", port_, path.c_str());
}

std::vector<std::string> SimulatedCamera::Log() const
{
    const std::string text = ReadText(logPath_);
    std::vector<std::string> lines;
    // TakeLine shortens rest by the line it returns, which ends the loop.
    for (std::string_view rest = text; !rest.empty();)
        lines.emplace_back(TakeLine(rest));
    return lines;
}

size_t SimulatedCamera::Count(std::string_view text) const
{
    return std::ranges::count_if(Log(), [&](const std::string& line) { return line.find(text) != line.npos; });
}

bool SimulatedCamera::WaitFor(std::string_view text, size_t count) const
{
    return WaitUntil([&] { return Count(text) >= count; });
}

} // namespace korvane::test
