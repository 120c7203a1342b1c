#include "control/recording/avi_frame_rate.h"

namespace korvane {
namespace {

constexpr uint32_t kKeyFrameRate = 15;
constexpr uint32_t kDataRate = 300;

constexpr AutoCompressor kCompressors[] = {
    {RiffCode("mpg4"), 0, {45'000'000, 15'000'000, 3'800'000}, {32'000'000, 9'000'000, 3'200'000}},
    {RiffCode("mp42"), 0, {50'000'000, 18'000'000, 4'000'000}, {35'000'000, 10'000'000, 3'200'000}},
    {RiffCode("mp43"), 0, {45'000'000, 15'000'000, 4'000'000}, {32'000'000, 9'000'000, 3'200'000}},
    {RiffCode("iv32"), 10000, {170'000'000, 85'000'000, 25'000'000}, {110'000'000, 50'000'000, 14'000'000}},
    {RiffCode("iv50"), 10000, {580'000'000, 150'000'000, 50'000'000}, {390'000'000, 110'000'000, 35'000'000}},
};

// Cycles a second that viewing takes.
struct ViewingCosts {
    int64_t base;
    int64_t deblocking;
};
constexpr ViewingCosts kViewing{280'000'000, 218'000'000};
constexpr ViewingCosts kAmdViewing{240'000'000, 180'000'000};
constexpr int64_t kScalingCost = 350'000'000;
constexpr int64_t kReserveFraction = 5;

constexpr uint32_t kNarrowestNormal = 320;
constexpr uint32_t kWidestNormal = 352;
constexpr int64_t kHighestRate = 30;
constexpr int64_t kHighestDoubleRate = 10;

} // namespace

PictureSizeClass SizeClassOf(uint32_t width)
{
    using enum PictureSizeClass;
    return width > kWidestNormal ? Double : width >= kNarrowestNormal ? Normal : Half;
}

AviCompressor AutoCompressor::Choice() const
{
    return {kAviVideoCompressorType, handler, kKeyFrameRate, kDataRate, quality};
}

std::span<const AutoCompressor> AutoCompressors()
{
    return kCompressors;
}

uint32_t AutoFrameRate(const AutoCompressor& compressor, const AviWorkload& load, int32_t configured)
{
    const ViewingCosts& viewing = load.amd ? kAmdViewing : kViewing;
    const int64_t budget = load.cyclesPerSecond - load.cyclesPerSecond / kReserveFraction - viewing.base -
                           (load.deblocking ? viewing.deblocking : 0) - (load.scaledDisplay ? kScalingCost : 0);
    const int64_t cost = (load.amd ? compressor.amdCosts : compressor.costs)[static_cast<size_t>(load.sizeClass)];
    const int64_t highest = load.sizeClass == PictureSizeClass::Double ? kHighestDoubleRate : kHighestRate;
    return static_cast<uint32_t>(std::clamp<int64_t>(configured != 0 ? configured : budget / cost, 1, highest));
}

} // namespace korvane
