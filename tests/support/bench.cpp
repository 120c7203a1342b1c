/*
 * Reads a monotonic clock, times shell commands and prints aligned result lines, flushed at once
 * so that they show up while a long run goes on.
 */
#include "support/bench.h"

#include "support/process.h"

#include <cstdio>
#include <sstream>

namespace korvane::test {

double WallSeconds()
{
    return std::chrono::duration<double>{std::chrono::steady_clock::now().time_since_epoch()}.count();
}

CommandTime TimeCommand(const std::string& command)
{
    // The shell's time report goes to stderr, which is captured; the command's own stderr is led
    // past it through descriptor 3, so only three numbers remain to be parsed.
    std::istringstream times{
        Output("TIMEFORMAT='%R %U %S'; exec 3>&2; { time { " + command + "\n} >/dev/null 2>&3; } 2>&1")};
    double wall = 0;
    double user = 0;
    double system = 0;
    times >> wall >> user >> system;
    return {wall, user + system};
}

void ReportFigure(const std::string& what, const std::string& unit, double ours, const std::string& peer, double theirs)
{
    std::printf("%-52s %10.2f %-10s %14s %10.2f   ratio %.2f\n", what.c_str(), ours, unit.c_str(), peer.c_str(), theirs,
                ours / theirs);
    std::fflush(stdout);
}

void ReportFigure(const std::string& what, const std::string& unit, double ours)
{
    std::printf("%-52s %10.2f %s\n", what.c_str(), ours, unit.c_str());
    std::fflush(stdout);
}

} // namespace korvane::test
