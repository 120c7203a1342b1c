#include "codecs/audio/g729/lp_analysis.h"

#include "codecs/audio/g729/encoder_tables.h"
#include "codecs/audio/speech/tables.h"

namespace korvane::g729 {
namespace {

// A Q31 quotient by one Newton iteration; the denominator is normalised.
int32_t DivideWide(int32_t numerator, int32_t denominator)
{
    const int16_t estimate = Divide(kMax16 / 2, High(denominator));
    const int32_t reciprocal = MulWide(Sat32(int64_t{kMax32} - MulWide(denominator, estimate)), estimate);
    return ShiftLeft(MulWideWide(numerator, reciprocal), 2);
}

int32_t Magnitude(int32_t value)
{
    return Sat32(std::abs(int64_t{value}));
}

// The symmetric and the antisymmetric part of A(z), whose roots on the unit circle are the LSPs.
class LspPolynomials {
public:
    explicit LspPolynomials(const Lpc& filter)
    {
        if (!Form(filter, 11))
            Form(filter, 10);
    }

    // The Chebyshev series of one of the two at the cosine x, Q14.
    int16_t At(int which, int16_t x) const
    {
        const auto& f = coefficients_[which];
        int64_t older = 1 << (fractionBits_ + 13);
        int32_t newer = x * (1 << (fractionBits_ - 1)) + 8192 * f[1];
        for (int i = 2; i < kOrder / 2; ++i) {
            const int32_t next = Sat32(2 * int64_t{MulWide(newer, x)} - older + 8192 * f[i]);
            older = newer;
            newer = next;
        }
        return Sat16((MulWide(newer, x) - older + 4096 * f[kOrder / 2]) >> (fractionBits_ - 1));
    }

private:
    // False when a coefficient does not fit.
    bool Form(const Lpc& a, int fractionBits)
    {
        fractionBits_ = fractionBits;
        auto& [sum, difference] = coefficients_;
        sum[0] = difference[0] = static_cast<int16_t>(1 << fractionBits);
        bool fits = true;
        for (int i = 0; i < kOrder / 2; ++i) {
            const int nextSum = ((a[i + 1] + a[kOrder - i]) >> (12 - fractionBits)) - sum[i];
            const int nextDifference = ((a[i + 1] - a[kOrder - i]) >> (12 - fractionBits)) + difference[i];
            sum[i + 1] = Sat16(nextSum);
            difference[i + 1] = Sat16(nextDifference);
            fits = fits && sum[i + 1] == nextSum && difference[i + 1] == nextDifference;
        }
        return fits;
    }

    std::array<std::array<int16_t, kOrder / 2 + 1>, 2> coefficients_{};
    int fractionBits_ = 0;
};

struct Point {
    int16_t x;
    int16_t y;
};

// Two bisections, then a straight line.
int16_t RefineRoot(const LspPolynomials& polynomials, int which, Point low, Point high)
{
    for (int i = 0; i < 2; ++i) {
        const auto x = static_cast<int16_t>((low.x >> 1) + (high.x >> 1));
        const Point middle = {x, polynomials.At(which, x)};
        (low.y * middle.y <= 0 ? high : low) = middle;
    }
    const int16_t rise = Sub(high.y, low.y);
    if (rise == 0)
        return low.x;
    const int16_t magnitude = Sat16(std::abs(rise));
    const int shift = Headroom16(magnitude);
    const int16_t reciprocal = Divide(kMax16 / 2, static_cast<int16_t>(magnitude << shift));
    const auto slope = static_cast<int16_t>(Sub(high.x, low.x) * reciprocal >> (19 - shift));
    return Sub(low.x, static_cast<int16_t>(low.y * (rise < 0 ? -slope : slope) >> 10));
}

} // namespace

Autocorrelation Autocorrelate(const AnalysisWindow& speech)
{
    AnalysisWindow windowed;
    for (int n = 0; n < kWindowLength; ++n)
        windowed[n] = MulRounded(speech[n], kAnalysisWindow[n]);

    Autocorrelation r{.exponent = 1};
    int32_t energy = 0;
    while ((energy = Energy(windowed.data(), kWindowLength)) == kMax32) {
        for (int16_t& sample : windowed)
            sample >>= 2;
        r.exponent += 4;
    }
    ++energy; // silence must have a logarithm
    const int shift = Headroom32(energy);
    r.exponent -= shift;
    r.lags[0] = (energy << shift) & ~1;
    // No partial sum of a correlation exceeds the energy, which fits.
    for (int k = 1; k < kAutocorrelationLags; ++k)
        r.lags[k] =
            ShiftLeft(WrappingSumOfProducts(windowed.data(), windowed.data() + k, kWindowLength - k), shift + 1);
    return r;
}

void ApplyLagWindow(Autocorrelation& r)
{
    for (int k = 1; k < kAutocorrelationLags; ++k)
        r.lags[k] = MulWideWide(r.lags[k], kLagWindow[k - 1]);
}

PredictorSolver::Solution PredictorSolver::Solve(const Autocorrelation& r)
{
    constexpr int kLargestStableReflection = 32750;
    std::array<int32_t, kOrder + 1> a{}; // Q27
    int32_t error = r.lags[0];
    int errorShift = 0;
    Solution solution;

    for (int i = 1; i <= kOrder; ++i) {
        int64_t sum = 0;
        for (int j = 1; j < i; ++j)
            sum += MulWideWide(r.lags[j], a[i - j]);
        const int32_t mismatch = Sat32(int64_t{ShiftLeft(Sat32(sum), 4)} + r.lags[i]);
        const int32_t quotient = DivideWide(Magnitude(mismatch), error);
        const int32_t reflection = ShiftLeft(mismatch > 0 ? -quotient : quotient, errorShift);
        if (i > 1 && std::abs(High(reflection)) > kLargestStableReflection)
            return lastStable_;
        if (i == 2)
            solution.secondReflection = High(reflection);

        const auto before = a;
        for (int j = 1; j < i; ++j)
            a[j] = Sat32(int64_t{before[j]} + MulWideWide(reflection, before[i - j])) & ~1;
        a[i] = reflection >> 4 & ~1;

        error = MulWideWide(error, kMax32 - Magnitude(MulWideWide(reflection, reflection)));
        const int shift = Headroom32(error);
        error <<= shift;
        errorShift += shift;
    }

    for (int i = 1; i <= kOrder; ++i)
        solution.filter[i] = RoundHigh(ShiftLeft(a[i], 1));
    lastStable_ = solution;
    solution.residualEnergy = Sat16(ShiftRight(High(error), errorShift));
    return solution;
}

std::optional<Lsp> LpcToLsp(const Lpc& filter)
{
    const LspPolynomials polynomials(filter);
    Lsp lsp;
    int found = 0; // the two polynomials' roots alternate
    Point low = {kRootSearchGrid[0], polynomials.At(0, kRootSearchGrid[0])};
    for (size_t i = 1; i < std::size(kRootSearchGrid); ++i) {
        const Point high = low;
        low = {kRootSearchGrid[i], polynomials.At(found % 2, kRootSearchGrid[i])};
        if (low.y * high.y > 0)
            continue;
        const int16_t root = RefineRoot(polynomials, found % 2, low, high);
        lsp[found++] = root;
        if (found == kOrder)
            return lsp;
        low = {root, polynomials.At(found % 2, root)};
    }
    return std::nullopt;
}

} // namespace korvane::g729
