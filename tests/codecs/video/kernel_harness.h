// Runs every SSE2 kernel and its plain twin on the same random input, compares what they leave behind, and times both.
#pragma once

#include <string>
#include <vector>

namespace korvane::test {

struct KernelReport {
    std::string name;
    bool identical = true;
    double plainNanoseconds = 0;
    double sse2Nanoseconds = 0;
};

// Each input is run `repeats` times between two looks at the clock.
std::vector<KernelReport> CheckKernels(int inputs, int repeats);

} // namespace korvane::test
