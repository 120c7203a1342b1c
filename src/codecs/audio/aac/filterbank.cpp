#include "codecs/audio/aac/filterbank.h"

#include <cmath>
#include <numbers>

// Complex numbers are kept as separate real and imaginary arrays, and every loop has a length known at compile time:
// that is what lets the compiler vectorise the transform.

namespace korvane::aac {
namespace {

constexpr double kPi = std::numbers::pi;

template <int Size>
struct ComplexArray {
    alignas(16) float re[Size];
    alignas(16) float im[Size];

    // Sets element k to (x + iy) times element `index` of `factors`.
    template <int FactorCount>
    void SetProduct(int k, float x, float y, const ComplexArray<FactorCount>& factors, int index)
    {
        re[k] = x * factors.re[index] - y * factors.im[index];
        im[k] = x * factors.im[index] + y * factors.re[index];
    }

    // Element k becomes magnitude x e^(-i step (k + offset)).
    void FillWithPhasors(double step, double offset = 0, double magnitude = 1)
    {
        for (int k = 0; k < Size; ++k) {
            re[k] = static_cast<float>(magnitude * std::cos(step * (k + offset)));
            im[k] = static_cast<float>(-magnitude * std::sin(step * (k + offset)));
        }
    }
};

// The stages of a self-sorting (Stockham) radix-4 FFT from the one that splits transforms of `Length` points.
template <int Size, int Length = Size>
class Fft {
public:
    Fft()
    {
        for (int i = 0; i < 3; ++i)
            twiddles_[i].FillWithPhasors(2 * kPi * (i + 1) / Length);
    }

    // Works back and forth between the two arrays and returns the one that holds the result.
    const ComplexArray<Size>& Run(ComplexArray<Size>& __restrict x, ComplexArray<Size>& __restrict y) const
    {
        constexpr int kStride = Size / Length;
        constexpr int kQuarter = Size / 4;
        for (int p = 0; p < Length / 4; ++p) {
            for (int q = 0; q < kStride; ++q) {
                const int a = kStride * p + q, b = a + kQuarter, c = b + kQuarter, d = c + kQuarter;
                const float sumRe = x.re[a] + x.re[c], sumIm = x.im[a] + x.im[c];
                const float gapRe = x.re[a] - x.re[c], gapIm = x.im[a] - x.im[c];
                const float oddSumRe = x.re[b] + x.re[d], oddSumIm = x.im[b] + x.im[d];
                const float oddGapRe = x.re[b] - x.re[d], oddGapIm = x.im[b] - x.im[d];
                const int out = 4 * kStride * p + q;
                y.re[out] = sumRe + oddSumRe;
                y.im[out] = sumIm + oddSumIm;
                y.SetProduct(out + kStride, gapRe + oddGapIm, gapIm - oddGapRe, twiddles_[0], p);
                y.SetProduct(out + 2 * kStride, sumRe - oddSumRe, sumIm - oddSumIm, twiddles_[1], p);
                y.SetProduct(out + 3 * kStride, gapRe - oddGapIm, gapIm + oddGapRe, twiddles_[2], p);
            }
        }
        return rest_.Run(y, x);
    }

private:
    ComplexArray<Length / 4> twiddles_[3];
    Fft<Size, Length / 4> rest_;
};

template <int Size>
struct Fft<Size, 2> {
    const ComplexArray<Size>& Run(ComplexArray<Size>& __restrict x, ComplexArray<Size>& __restrict y) const
    {
        for (int a = 0, b = Size / 2; b < Size; ++a, ++b) {
            y.re[a] = x.re[a] + x.re[b];
            y.im[a] = x.im[a] + x.im[b];
            y.re[b] = x.re[a] - x.re[b];
            y.im[b] = x.im[a] - x.im[b];
        }
        return y;
    }
};

template <int Size>
struct Fft<Size, 1> {
    const ComplexArray<Size>& Run(ComplexArray<Size>& x, ComplexArray<Size>&) const { return x; }
};

// The inverse MDCT of `Lines` coefficients, as a type-IV DCT through an FFT of half that size.
template <int Lines>
class InverseMdct {
public:
    using Slope = std::array<float, Lines>; // the rising half of a window

    InverseMdct() { rotation_.FillWithPhasors(kPi / Lines, 0.125, 1 / std::sqrt(Lines)); }

    // Adds the first half of the windowed output to `first`, and stores the second in `second`.
    void Run(const float* __restrict spectrum, const Slope& rise, const Slope& fall, float* __restrict first,
             float* __restrict second) const
    {
        alignas(16) float u[Lines];
        Dct(spectrum, u);
        // The DCT's output unfolds with odd symmetry into the first half, and with even symmetry into the second.
        for (int n = 0; n < kHalf; ++n)
            first[n] += u[kHalf + n] * rise[n];
        for (int n = 0; n < kHalf; ++n)
            first[kHalf + n] -= u[Lines - 1 - n] * rise[kHalf + n];
        for (int n = 0; n < kHalf; ++n)
            second[n] = -u[kHalf - 1 - n] * fall[Lines - 1 - n];
        for (int n = 0; n < kHalf; ++n)
            second[kHalf + n] = -u[n] * fall[kHalf - 1 - n];
    }

private:
    static constexpr int kHalf = Lines / 2;

    void Dct(const float* __restrict input, float* __restrict output) const
    {
        ComplexArray<kHalf> x, y;
        for (int k = 0; k < kHalf; ++k) {
            y.re[k] = input[2 * k];
            y.im[k] = input[2 * k + 1];
        }
        for (int k = 0; k < kHalf; ++k)
            x.SetProduct(k, y.re[k], y.im[kHalf - 1 - k], rotation_, k);
        const ComplexArray<kHalf>& transformed = fft_.Run(x, y);
        ComplexArray<kHalf> z;
        for (int k = 0; k < kHalf; ++k)
            z.SetProduct(k, transformed.re[k], transformed.im[k], rotation_, k);
        for (int k = 0; k < kHalf; ++k) {
            output[2 * k] = z.re[k];
            output[2 * k + 1] = -z.im[kHalf - 1 - k];
        }
    }

    ComplexArray<kHalf> rotation_; // applied twice, which makes up the transform's 1 / Lines
    Fft<kHalf> fft_;
};

double BesselI0(double x)
{
    double sum = 1;
    double term = 1;
    for (int k = 1; k < 50; ++k)
        sum += term *= x * x / (4 * k * k);
    return sum;
}

template <size_t Length>
void FillSlope(std::array<float, Length>& slope, WindowShape shape, double alpha)
{
    const auto kaiser = [&](size_t n) {
        const double x = 2.0 * static_cast<double>(n) / Length - 1;
        return BesselI0(kPi * alpha * std::sqrt(1 - x * x));
    };
    double total = 0;
    for (size_t n = 0; n <= Length; ++n)
        total += kaiser(n);
    double partial = 0;
    for (size_t n = 0; n < Length; ++n) {
        partial += kaiser(n);
        slope[n] =
            static_cast<float>(shape == WindowShape::Sine ? std::sin(kPi / 2 / Length * (static_cast<double>(n) + 0.5))
                                                          : std::sqrt(partial / total));
    }
}

// Where the first short window begins within a frame.
constexpr int kShortOffset = (kLongLines - kShortLines) / 2;

struct Slopes {
    std::array<float, kLongLines> longSlope;
    std::array<float, kShortLines> shortSlope;
    std::array<float, kLongLines> transition{}; // a short slope in a long window, next to short windows

    explicit Slopes(WindowShape shape)
    {
        FillSlope(longSlope, shape, 4);
        FillSlope(shortSlope, shape, 6);
        std::fill(std::ranges::copy(shortSlope, transition.begin() + kShortOffset).out, transition.end(), 1.0f);
    }
};

struct Constants {
    InverseMdct<kLongLines> longTransform;
    InverseMdct<kShortLines> shortTransform;
    Slopes sine{WindowShape::Sine};
    Slopes kaiserBessel{WindowShape::KaiserBessel};

    const Slopes& Of(WindowShape shape) const { return shape == WindowShape::Sine ? sine : kaiserBessel; }
};

int16_t ToSample(float value)
{
    // Made positive first, so that truncation rounds half up.
    return static_cast<int16_t>(static_cast<int32_t>(std::min(std::max(value + 32768.5f, 0.0f), 65535.0f)) - 32768);
}

} // namespace

void Filterbank::Synthesize(const Channel& channel, Samples& output)
{
    static const Constants constants;
    const WindowLayout& layout = channel.layout;
    const Slopes& previous = constants.Of(previousShape_);
    const Slopes& current = constants.Of(layout.shape);

    // This frame, then the next. All of the overlap is used, whether or not the window sequences follow each other
    // as they should: after a lost packet they may not.
    alignas(16) std::array<float, 2 * kLongLines> time;
    std::ranges::copy(overlap_, time.begin());
    if (layout.Short()) {
        std::fill(time.begin() + kLongLines, time.end(), 0.0f);
        for (int window = 0; window < kShortWindows; ++window) {
            float* const start = &time[kShortOffset + window * kShortLines];
            std::array<float, kShortLines> tail;
            constants.shortTransform.Run(&channel.spectrum[window * kShortLines],
                                         (window == 0 ? previous : current).shortSlope, current.shortSlope, start,
                                         tail.data());
            for (int n = 0; n < kShortLines; ++n)
                start[kShortLines + n] += tail[n];
        }
    } else {
        constants.longTransform.Run(
            channel.spectrum.data(),
            layout.sequence == WindowSequence::LongStop ? previous.transition : previous.longSlope,
            layout.sequence == WindowSequence::LongStart ? current.transition : current.longSlope, time.data(),
            &time[kLongLines]);
    }
    std::transform(time.begin(), time.begin() + kLongLines, output.begin(), ToSample);
    std::copy(time.begin() + kLongLines, time.end(), overlap_.begin());
    previousShape_ = layout.shape;
}

} // namespace korvane::aac
