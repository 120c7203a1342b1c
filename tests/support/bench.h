// Measuring and printing for the benchmarks. They report; they never pass or fail on a figure.
#pragma once

#include <string>

namespace korvane::test {

double WallSeconds();
// User and system time of this process, all threads together.
double CpuSeconds();
double ResidentMegabytes();

struct CommandTime {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// Runs a peer's command, which must succeed, and measures it.
CommandTime TimeCommand(const std::string& command);

// One line of the table: our figure, the peer's (or a target) from the same run, and ours divided by the peer's.
void ReportFigure(const std::string& what, const std::string& unit, double ours, const std::string& peer,
                  double theirs);
void ReportFigure(const std::string& what, const std::string& unit, double ours);

} // namespace korvane::test
