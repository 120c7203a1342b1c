#include "foundation/cpu/cpu_detect.h"

#include <cpuid.h>

#include <cstring>
#include <string_view>

namespace korvane {
namespace {

// The SSE and AVX halves of the vector registers, in XCR0.
constexpr uint32_t kAvxState = 0b110;

// XGETBV, which a processor with OSXSAVE has.
uint32_t SavedRegisters()
{
    uint32_t low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

TCpuFeatures ReadFeatures()
{
    TCpuFeatures features;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
        return features;
    const unsigned vendor[] = {ebx, edx, ecx};
    std::memcpy(features.vendor.data(), vendor, sizeof vendor);

    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return features;
    features.mmx = edx & bit_MMX;
    features.sse = edx & bit_SSE;
    features.sse2 = edx & bit_SSE2;
    features.sse3 = ecx & bit_SSE3;
    features.ssse3 = ecx & bit_SSSE3;
    const bool systemSavesAvx = (ecx & bit_OSXSAVE) && (ecx & bit_AVX) && (SavedRegisters() & kAvxState) == kAvxState;
    if (systemSavesAvx && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        features.avx2 = ebx & bit_AVX2;
    return features;
}

} // namespace

const TCpuFeatures& CpuDetect_GetFeatures()
{
    static const TCpuFeatures features = ReadFeatures();
    return features;
}

CpuClass CpuClassOf(const TCpuFeatures& features)
{
    const std::string_view vendor{features.vendor.data(), features.vendor.size()};
    if (vendor.find("AMD") != std::string_view::npos)
        return CpuClass::Basic;
    if (features.sse3)
        return CpuClass::Sse3;
    return features.sse && features.sse2 ? CpuClass::Sse2 : CpuClass::Basic;
}

CpuClass CpuDetect_GetClass(const TCpuFeatures& features)
{
    return CpuClassOf(features);
}

} // namespace korvane
