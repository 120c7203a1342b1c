/*
 * Turns a G.722.1 frame's bits into scaled coefficients. TryDecode reads strictly in order: the
 * region powers, the rate control, then the quantised vectors region by region. A region's
 * quantiser category is not sent; Categorise works it out from the powers and the bits left, so
 * its arithmetic must agree with the encoder's or the rest of the frame is misread. Decode keeps a
 * good spectrum in last_ for Conceal, and the noise seeds run on from frame to frame.
 */
#include "codecs/audio/g7221/spectrum.h"

#include <numeric>
#include <utility>

#include "codecs/audio/g7221/tables.h"
#include "codecs/audio/speech/fixed_point.h"

namespace korvane::g7221 {
namespace {

using namespace speech;

using PerRegion = std::array<int, kRegions>;

constexpr int kLowestPower = -15;
constexpr int kHighestPower = 24;
constexpr int kPowerTableOffset = 24;
constexpr int kFirstNoisyCategory = 5;
constexpr int kNoiseOnlyCategory = 7;
constexpr int kRateControlBits = 4;
constexpr int kLeanestRate = (1 << kRateControlBits) - 1;

// A positive entry is the next node; zero or a negative one is a leaf that holds its symbol
// negated.
int ReadSymbol(BitReader& in, const int16_t* tree)
{
    int node = 0;
    do
        node = tree[2 * node + in.Read(1)];
    while (node > 0);
    return -node;
}

std::optional<PerRegion> ReadPowers(BitReader& in)
{
    PerRegion powers = {static_cast<int>(in.Read(5)) - 7};
    for (int region = 1; region < kRegions; ++region)
        powers[region] = powers[region - 1] + ReadSymbol(in, kPowerTrees[region - 1]) - 12;
    // The differences add up over the regions, so the sums can leave the range for which the
    // deviation table is indexed.
    const auto [lowest, highest] = std::ranges::minmax(powers);
    if (lowest < kLowestPower || highest > kHighestPower)
        return std::nullopt;
    return powers;
}

// Quiet frames are scaled up, as far as the transform's 16 bits allow.
int MagnitudeShift(const PerRegion& powers)
{
    int16_t sum = 0;
    for (const int power : powers)
        sum = Add(sum, kRegionDeviation[power + kPowerTableOffset]);
    int shift = 9;
    // Two steps of power double the deviation, so a shift less makes up for 2 in highest. With a
    // highest power of 10 and a small sum, 10, 8 and 6 cost a shift each, which leaves 6. The
    // result runs from 9 down to -1.
    for (int highest = std::ranges::max(powers); shift >= 0 && (sum >= 8 || highest > 4); highest -= 2) {
        sum >>= 1;
        --shift;
    }
    return shift;
}

int ExpectedBits(const PerRegion& categories)
{
    return std::accumulate(categories.begin(), categories.end(), 0,
                           [](int sum, int category) { return sum + kCategories[category].expectedBits; });
}

PerRegion CategoriesAt(int offset, PerRegion powers)
{
    for (int& power : powers)
        power = std::clamp((offset - power) >> 1, 0, kNoiseOnlyCategory);
    return powers;
}

// Repeats the encoder's bit allocation: sixteen ways to quantise the regions, from rich to lean, each one step from
// the next. The frame names the one that was used.
PerRegion Categorise(const PerRegion& powers, int availableBits, int rateControl)
{
    // Of the bits beyond 320, five eighths count: 480 become 320 + 100 = 420.
    if (availableBits > kFrame)
        availableBits = kFrame + (availableBits - kFrame) * 5 / 8;
    int offset = -32;
    // Binary search, in strides of 32 down to 1, for the largest offset whose expected cost is
    // still at least availableBits - 32. It relies on the cost not rising with the offset.
    for (int stride = 32; stride > 0; stride /= 2) {
        if (ExpectedBits(CategoriesAt(offset + stride, powers)) >= availableBits - 32)
            offset += stride;
    }

    PerRegion rich = CategoriesAt(offset, powers);
    PerRegion lean = rich;
    std::array<int, 2 * kLeanestRate> steps{}; // grows from the middle, both ways
    int first = kLeanestRate;
    int last = kLeanestRate;
    for (int i = 0; i < kLeanestRate; ++i) {
        // While both allocations together cost no more than twice the budget, the rich one gets
        // richer; otherwise the lean one gets leaner.
        const bool enrich = ExpectedBits(rich) + ExpectedBits(lean) <= 2 * availableBits;
        PerRegion& categories = enrich ? rich : lean;
        const auto need = [&](int region) { return powers[region] + 2 * categories[region]; };
        int chosen = -1;
        for (int region = 0; region < kRegions; ++region) {
            if (categories[region] == (enrich ? 0 : kNoiseOnlyCategory))
                continue;
            // Ties go to the lowest region when enriching and to the highest when thinning out,
            // and the encoder must choose alike.
            if (chosen < 0 || (enrich ? need(region) > need(chosen) : need(region) <= need(chosen)))
                chosen = region;
        }
        if (chosen < 0)
            break;
        categories[chosen] += enrich ? -1 : 1;
        steps[enrich ? --first : last++] = chosen;
    }
    // The steps from first onwards lead from rich to lean, undoing the latest enrichment first.
    // After 9 enrichments and 6 thinnings first is 6, and a rate control of 9 gives back the
    // starting allocation. The bound on last matters when the loop above stopped early.
    for (int i = first; i < std::min(first + rateControl, last); ++i)
        ++rich[steps[i]];
    return rich;
}

// False when the bits run out.
bool ReadRegion(BitReader& in, int category, int16_t deviation, int16_t* region)
{
    const int dimension = kCategories[category].dimension;
    const int base = kCategories[category].largestMagnitude + 1;
    for (int16_t* vector = region; vector < region + kRegionSize; vector += dimension) {
        int index = ReadSymbol(in, kVectorTrees[category]);
        unsigned signCount = 0;
        // The index is a number in the given base whose last digit belongs to the last
        // coefficient: in base 10, 37 would give 3 and 7.
        for (int i = dimension - 1; i >= 0; --i, index /= base) {
            const int magnitude = index % base;
            signCount += magnitude != 0 ? 1 : 0;
            vector[i] = static_cast<int16_t>(kCentroids[category][magnitude] * deviation >> 12);
        }
        const uint32_t signs = in.Read(signCount);
        // A magnitude that scaled to 0 passes its sign on to the next.
        for (int i = 0; i < dimension; ++i) {
            if (vector[i] != 0 && (signs >> --signCount & 1) == 0)
                vector[i] = Sub(0, vector[i]);
        }
    }
    return in.Ok();
}

// An encoder pads with ones, and overruns the frame only when even its leanest choice did not fit.
bool EndsProperly(BitReader in, int rateControl)
{
    if (!in.Ok())
        return rateControl == kLeanestRate;
    while (!in.AtEnd()) {
        if (!in.Flag())
            return false;
    }
    return true;
}

} // namespace

Spectrum SpectrumDecoder::Decode(std::span<const uint8_t> frame, int frameBits)
{
    const std::optional<Spectrum> spectrum = TryDecode(BitReader(frame), frameBits);
    return spectrum ? last_ = *spectrum : Conceal();
}

Spectrum SpectrumDecoder::Conceal()
{
    return std::exchange(last_, {});
}

std::optional<Spectrum> SpectrumDecoder::TryDecode(BitReader in, int frameBits)
{
    const bool whole = static_cast<int>(in.BitsLeft()) == frameBits;
    const std::optional<PerRegion> powers = ReadPowers(in);
    const auto rateControl = static_cast<int>(in.Read(kRateControlBits));
    if (!powers || !in.Ok())
        return std::nullopt;

    Spectrum spectrum{.magnitudeShift = MagnitudeShift(*powers)};
    // The budget counts from the nominal size, not from the bits present, so a shortened frame
    // still gets the encoder's categories.
    const PerRegion categories = Categorise(*powers, frameBits - static_cast<int>(in.BitPosition()), rateControl);
    for (int i = 0; i < kRegions; ++i) {
        int16_t* const region = &spectrum.coefficients[i * kRegionSize];
        const int16_t deviation = kRegionDeviation[(*powers)[i] + kPowerTableOffset + 2 * spectrum.magnitudeShift];
        int category = categories[i];
        if (category != kNoiseOnlyCategory && !ReadRegion(in, category, deviation, region)) {
            category = kNoiseOnlyCategory;
            // Clears what was decoded before the bits ran out, because the noise replaces zeros
            // and would leave those values standing.
            std::fill_n(region, kRegionSize, 0);
        }
        if (category >= kFirstNoisyCategory)
            FillWithNoise(region, Mul(deviation, kNoiseLevels[category - kFirstNoisyCategory]));
    }
    // The noise seeds have already moved on when a frame is rejected here.
    if (whole && !EndsProperly(in, rateControl))
        return std::nullopt;
    return spectrum;
}

// Replaces the region's zeros.
void SpectrumDecoder::FillWithNoise(int16_t* region, int16_t level)
{
    constexpr int kPerDraw = kRegionSize / 2;
    int signs = 0;
    for (int i = 0; i < kRegionSize; ++i) {
        // One draw serves ten coefficients and is made even if none of them is 0, so a noisy
        // region advances the seeds twice. The very first draw is 1 + 1 = 2, binary 10: the first
        // zero becomes -level, the second level.
        if (i % kPerDraw == 0) {
            signs = static_cast<int16_t>(seeds_.front() + seeds_.back());
            signs += signs < 0 ? 1 : 0;
            PushFront(seeds_, static_cast<int16_t>(signs));
        }
        if (region[i] == 0) {
            region[i] = (signs & 1) != 0 ? level : Sub(0, level);
            signs >>= 1;
        }
    }
}

} // namespace korvane::g7221
