// What the processor can do, for the modules that choose between plain and SIMD kernels. Any thread may ask.
#pragma once

#include <array>
#include <cstdint>

namespace korvane {

struct TCpuFeatures {
    std::array<char, 12> vendor{}; // not terminated
    bool mmx = false;
    bool sse = false;
    bool sse2 = false;
    bool sse3 = false;
    bool ssse3 = false;
    bool avx2 = false; // and the system saves its registers
};

// Read once per process. All clear on a processor without CPUID.
const TCpuFeatures& CpuDetect_GetFeatures();

enum class CpuClass : uint32_t { Basic = 0, Sse2 = 1, Sse3 = 2 };

// A rough rank. It puts every AMD processor in the basic class, so kernels are chosen by TCpuFeatures::sse2 instead.
CpuClass CpuClassOf(const TCpuFeatures& features);
CpuClass CpuDetect_GetClass(const TCpuFeatures& features = CpuDetect_GetFeatures());

} // namespace korvane
