// Runs every kernel of each set that the processor has, and its plain twin, on the same random input, compares what
// they leave behind, and times both.
#pragma once

#include <string>
#include <vector>

namespace korvane::test {

struct KernelReport {
    std::string name; // with the set's
    bool identical = true;
    double plainNanoseconds = 0;
    double fastNanoseconds = 0;
};

// Each input is run `repeats` times between two looks at the clock.
std::vector<KernelReport> CheckKernels(int inputs, int repeats);

} // namespace korvane::test
