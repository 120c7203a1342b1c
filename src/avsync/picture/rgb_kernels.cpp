/*
 * Turns planar YUV into packed RGB, with a separate kernel for each mix of input layout, output
 * pixel and instruction set. FindRgbKernel turns the run-time choice into template arguments: the
 * output format picks a packer and the input format a loop. The loop does the colour arithmetic
 * and leaves byte order and pixel size to the packer. Vector loops take 16 pixels at a time, and a
 * plain loop finishes the row with the same rounding. No kernel tests the processor, so the caller
 * must pass a set that it can run.
 */
#include "avsync/picture/rgb_kernels.h"

#include <emmintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace korvane {
namespace {

// BT.601 gains in units of 1/8192.
constexpr int kLumaGain = 9535;
constexpr int kRedFromV = 13074;
constexpr int kGreenFromU = -3203;
constexpr int kGreenFromV = -6660;
constexpr int kBlueFromU = 16531;
// A right shift by this many bits removes a gain's scale: luma 235 gives (235 - 16) * 9535 =
// 2088165, and 2088165 >> 13 = 254.
constexpr int kGainBits = 13;
constexpr int kBlackLevel = 16;
constexpr int kNeutralChroma = 128;

constexpr int kPixelsPerStep = 16;

// A pixel of `Bytes` bytes with blue lowest, or red when `Swapped`. `GreenBits` counts for two-byte pixels.
template <int Bytes, bool Swapped, int GreenBits = 8>
struct Packer {
    static constexpr int kBytes = Bytes;
    static constexpr bool kNeedsSsse3 = false;

    static void Store(uint8_t* out, int red, int green, int blue)
    {
        const uint32_t low = std::clamp(Swapped ? red : blue, 0, 255);
        const uint32_t middle = std::clamp(green, 0, 255);
        const uint32_t high = std::clamp(Swapped ? blue : red, 0, 255);
        // With six green bits, red 255, green 128 and blue 8 give 1 | 32 << 5 | 31 << 11 = 0xFC01
        // when blue is lowest.
        const uint32_t pixel = Bytes == 2 ? low >> 3 | middle >> (8 - GreenBits) << 5 | high >> 3 << (5 + GreenBits)
                                          : low | middle << 8 | high << 16;
        std::memcpy(out, &pixel, Bytes);
    }

    // Sixteen pixels, one byte of each in every argument.
    [[gnu::always_inline]] static void Store(uint8_t* out, __m128i red, __m128i green, __m128i blue)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = Swapped ? red : blue;
        const __m128i high = Swapped ? blue : red;
        // Each word pairs low with green, and high is paired with zero; weaving these words gives
        // the bytes low, green, high, 0 for each pixel.
        const __m128i lowPairs[] = {_mm_unpacklo_epi8(low, green), _mm_unpackhi_epi8(low, green)};
        const __m128i highs[] = {_mm_unpacklo_epi8(high, zero), _mm_unpackhi_epi8(high, zero)};
        if constexpr (Bytes == 2) {
            Store128(out, PackWords(lowPairs[0], highs[0]));
            Store128(out + 16, PackWords(lowPairs[1], highs[1]));
        } else {
            StoreFour<false>(out, _mm_unpacklo_epi16(lowPairs[0], highs[0]));
            StoreFour<false>(out + 4 * Bytes, _mm_unpackhi_epi16(lowPairs[0], highs[0]));
            StoreFour<false>(out + 8 * Bytes, _mm_unpacklo_epi16(lowPairs[1], highs[1]));
            StoreFour<true>(out + 12 * Bytes, _mm_unpackhi_epi16(lowPairs[1], highs[1]));
        }
    }

    // The same, with the even pixels in the low eight bytes of each argument and the odd ones in the high.
    [[gnu::always_inline]] static void StoreEvenOdd(uint8_t* out, __m128i red, __m128i green, __m128i blue)
    {
        // Weaves the two halves, so that e0 e1 and o0 o1 become e0 o0 e1 o1.
        const auto inOrder = [](__m128i evenOdd) { return _mm_unpacklo_epi8(evenOdd, _mm_srli_si128(evenOdd, 8)); };
        Store(out, inOrder(red), inOrder(green), inOrder(blue));
    }

private:
    static void Store128(uint8_t* out, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), value); }

    static __m128i PackWords(__m128i lowAndGreen, __m128i high)
    {
        // Green is the word's high byte. For 0x8008, low is 0x8008 >> 3 & 0x1F = 1, and six-bit
        // green is 0x8008 >> 10 << 5 = 0x400.
        const __m128i low = _mm_and_si128(_mm_srli_epi16(lowAndGreen, 3), _mm_set1_epi16(0x1F));
        const __m128i green = _mm_slli_epi16(_mm_srli_epi16(lowAndGreen, 16 - GreenBits), 5);
        return _mm_or_si128(_mm_or_si128(low, green), _mm_slli_epi16(_mm_srli_epi16(high, 3), 5 + GreenBits));
    }

    // Three-byte pixels go out two at a time in eight-byte stores, whose spare bytes the next store overwrites.
    template <bool Last>
    [[gnu::always_inline]] static void StoreFour(uint8_t* out, __m128i pixels)
    {
        if constexpr (Bytes == 4) {
            Store128(out, pixels);
        } else {
            // Moves the second pixel of each 64-bit half down over the first one's zero byte:
            // bytes 0 to 5 then hold two pixels, and bytes 6 and 7 are zero.
            const __m128i first = _mm_set1_epi64x(0xFFFFFF);
            const __m128i pairs =
                _mm_or_si128(_mm_and_si128(first, pixels), _mm_andnot_si128(first, _mm_srli_epi64(pixels, 8)));
            const __m128i second = _mm_unpackhi_epi64(pairs, pairs);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pairs);
            // Four pixels fill 12 bytes, but an eight-byte store at out + 6 runs to byte 14.
            // Earlier groups may spill because the next one, written later, covers it. The last
            // group would spill past the step's 48 bytes, so it writes four bytes and then two.
            if constexpr (Last) {
                const int32_t head = _mm_cvtsi128_si32(second);
                const uint16_t tail = static_cast<uint16_t>(_mm_extract_epi16(second, 2));
                std::memcpy(out + 6, &head, sizeof head);
                std::memcpy(out + 10, &tail, sizeof tail);
            } else {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), second);
            }
        }
    }
};

// Three-byte pixels with SSSE3: each of the three sixteen-byte stores gathers its bytes from the three channels by
// shuffling them, which also puts even and odd pixels in their order.
template <bool Swapped>
struct ShuffledPacker24 : Packer<3, Swapped> {
    using Packer<3, Swapped>::Store;
    // The Store for single pixels is still the base's. The using declaration brings it in, since
    // the overload below would otherwise hide it.
    static constexpr bool kNeedsSsse3 = true;

    [[gnu::target("ssse3")]] static void Store(uint8_t* out, __m128i red, __m128i green, __m128i blue)
    {
        Gather<false>(out, red, green, blue);
    }
    [[gnu::target("ssse3")]] static void StoreEvenOdd(uint8_t* out, __m128i red, __m128i green, __m128i blue)
    {
        Gather<true>(out, red, green, blue);
    }

private:
    static constexpr int kChannels = 3;
    static constexpr int kStores = 3;
    static constexpr int8_t kNoByte = -128; // a shuffle index with its top bit set gives zero

    // For each store and channel: which byte of the channel goes to each byte of the store.
    struct Masks {
        // Aligned because Shuffle reads each row of 16 with an aligned load.
        alignas(16) int8_t bytes[kStores][kChannels][16];
    };

    static constexpr Masks MakeMasks(bool evenOdd)
    {
        Masks masks{};
        for (int store = 0; store < kStores; ++store) {
            for (int channel = 0; channel < kChannels; ++channel) {
                for (int byte = 0; byte < 16; ++byte) {
                    // Byte 0 of store 1 is output byte 16: pixel 16 / 3 = 5, channel 16 % 3 = 1,
                    // which is green. In even-odd order pixel 5 lies at index 8 + 2 = 10.
                    const int pixel = (16 * store + byte) / kChannels;
                    const int source = evenOdd ? pixel % 2 * 8 + pixel / 2 : pixel;
                    // Each output byte has an index in just one channel's mask and gets zero from
                    // the other two, so StoreGathered can join the three with OR.
                    masks.bytes[store][channel][byte] =
                        (16 * store + byte) % kChannels == channel ? static_cast<int8_t>(source) : kNoByte;
                }
            }
        }
        return masks;
    }

    template <bool EvenOdd>
    [[gnu::target("ssse3")]] static void Gather(uint8_t* out, __m128i red, __m128i green, __m128i blue)
    {
        static constexpr Masks kMasks = MakeMasks(EvenOdd);
        const __m128i low = Swapped ? red : blue;
        const __m128i high = Swapped ? blue : red;
        // The three stores cover exactly the 48 bytes of 16 pixels, with no spill to overwrite.
        StoreGathered(out, kMasks.bytes[0], low, green, high);
        StoreGathered(out + 16, kMasks.bytes[1], low, green, high);
        StoreGathered(out + 32, kMasks.bytes[2], low, green, high);
    }

    [[gnu::target("ssse3"), gnu::always_inline]] static void
    StoreGathered(uint8_t* out, const int8_t (&masks)[kChannels][16], __m128i low, __m128i green, __m128i high)
    {
        const __m128i bytes =
            _mm_or_si128(_mm_or_si128(Shuffle(low, masks[0]), Shuffle(green, masks[1])), Shuffle(high, masks[2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    }

    [[gnu::target("ssse3"), gnu::always_inline]] static __m128i Shuffle(__m128i channel, const int8_t (&mask)[16])
    {
        return _mm_shuffle_epi8(channel, _mm_load_si128(reinterpret_cast<const __m128i*>(mask)));
    }
};

__m128i Load16(const uint8_t* bytes)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

__m128i Load8(const uint8_t* bytes)
{
    // Reads only eight bytes, so that the last step of a row stays inside a chroma row of half
    // width.
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
}

// The low or high eight bytes as signed words, less an offset.
template <bool High>
__m128i Widen(__m128i bytes, int16_t offset)
{
    // Weaving with zero widens unsigned bytes. Luma less 16 then lies in -16 to 239, and chroma
    // less 128 in -128 to 127.
    const __m128i zero = _mm_setzero_si128();
    return _mm_sub_epi16(High ? _mm_unpackhi_epi8(bytes, zero) : _mm_unpacklo_epi8(bytes, zero),
                         _mm_set1_epi16(offset));
}

// ---- 4:2:0: every product is rounded down on its own, which keeps the sums within 16 bits ----

__m128i Scale(__m128i words, int16_t gain)
{
    // The high half of (w << 3) * gain equals w * gain >> 13: for w = 100 and gain 13074, 800 *
    // 13074 >> 16 = 159. The widened samples are small enough for the shift by 3 to stay within a
    // word.
    return _mm_mulhi_epi16(_mm_slli_epi16(words, 16 - kGainBits), _mm_set1_epi16(gain));
}

// Even and odd pixels are worked on apart, so that both line up with the chroma they share.
template <typename Pack>
[[gnu::always_inline]] inline void Step420(const uint8_t* luma, __m128i red, __m128i green, __m128i blue, uint8_t* out)
{
    const __m128i samples = Load16(luma);
    const __m128i black = _mm_set1_epi16(kBlackLevel);
    // Pixels 2i and 2i + 1 both use chroma word i, so the chroma can be added to either half
    // without being doubled first.
    const __m128i even = Scale(_mm_sub_epi16(_mm_and_si128(samples, _mm_set1_epi16(0xFF)), black), kLumaGain);
    const __m128i odd = Scale(_mm_sub_epi16(_mm_srli_epi16(samples, 8), black), kLumaGain);
    const auto channel = [&](__m128i chroma) {
        // Saturates to 0 to 255, with even pixels in the low eight bytes as StoreEvenOdd expects.
        return _mm_packus_epi16(_mm_add_epi16(even, chroma), _mm_add_epi16(odd, chroma));
    };
    Pack::StoreEvenOdd(out, channel(red), channel(green), channel(blue));
}

template <typename Pack, bool Sse2>
void Convert420(const YuvPicture& source, uint8_t* firstRow, ptrdiff_t pitch)
{
    const int width = source.width;
    const int lumaPitch = source.pitch;
    // Two rows share one chroma row, so its products are worked out once for both. This relies on
    // the height being even.
    for (int y = 0; y + 1 < source.height; y += 2) {
        const uint8_t* luma = source.Row(0, y);
        const uint8_t* cb = source.Row(1, y / 2);
        const uint8_t* cr = source.Row(2, y / 2);
        uint8_t* out = firstRow + y * pitch;
        int x = 0;
        for (; Sse2 && x + kPixelsPerStep <= width; x += kPixelsPerStep) {
            const __m128i u = Widen<false>(Load8(cb + (x >> 1)), kNeutralChroma);
            const __m128i v = Widen<false>(Load8(cr + (x >> 1)), kNeutralChroma);
            const __m128i red = Scale(v, kRedFromV);
            const __m128i green = _mm_add_epi16(Scale(u, kGreenFromU), Scale(v, kGreenFromV));
            const __m128i blue = Scale(u, kBlueFromU);
            Step420<Pack>(luma + x, red, green, blue, out + x * Pack::kBytes);
            Step420<Pack>(luma + lumaPitch + x, red, green, blue, out + pitch + x * Pack::kBytes);
        }
        for (; x < width; ++x) {
            const int u = cb[x / 2] - kNeutralChroma;
            const int v = cr[x / 2] - kNeutralChroma;
            const int red = v * kRedFromV >> kGainBits;
            // The products are shifted apart, as in Scale. Luma 17, Cb 129 and Cr 127 give green 1
            // - 1 + 0 = 0 here, while the single shift used for 4:4:4 gives 12992 >> 13 = 1.
            const int green = (u * kGreenFromU >> kGainBits) + (v * kGreenFromV >> kGainBits);
            const int blue = u * kBlueFromU >> kGainBits;
            for (int row = 0; row < 2; ++row) {
                const int level = (luma[row * lumaPitch + x] - kBlackLevel) * kLumaGain >> kGainBits;
                Pack::Store(out + row * pitch + x * Pack::kBytes, level + red, level + green, level + blue);
            }
        }
    }
}

// ---- 4:2:2 and 4:4:4: the products are summed in 32 bits and rounded down once ----

// a * gainA + b * gainB for eight pixels.
struct Sums {
    __m128i low, high;

    Sums(__m128i a, int16_t gainA, __m128i b, int16_t gainB)
    {
        const __m128i gains = _mm_unpacklo_epi16(_mm_set1_epi16(gainA), _mm_set1_epi16(gainB));
        // The madd instruction multiplies words and adds neighbouring products, so a woven with b,
        // times gainA woven with gainB, gives both terms summed in 32 bits.
        low = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), gains);
        high = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), gains);
    }
    Sums Plus(Sums other) const
    {
        other.low = _mm_add_epi32(low, other.low);
        other.high = _mm_add_epi32(high, other.high);
        return other;
    }
    // The arithmetic shift rounds negative sums down, as >> does in the plain loop; packing low
    // before high keeps the pixels in order.
    __m128i Words() const { return _mm_packs_epi32(_mm_srai_epi32(low, kGainBits), _mm_srai_epi32(high, kGainBits)); }
};

struct RgbWords {
    __m128i red, green, blue;
};

template <bool High>
[[gnu::always_inline]] inline RgbWords EightPixels(__m128i luma, __m128i cb, __m128i cr)
{
    const __m128i y = Widen<High>(luma, kBlackLevel);
    const __m128i u = Widen<High>(cb, kNeutralChroma);
    const __m128i v = Widen<High>(cr, kNeutralChroma);
    // Green needs three terms and a Sums takes two, so luma enters the second one with gain 0 and
    // is counted once.
    return {Sums{y, kLumaGain, v, kRedFromV}.Words(),
            Sums{y, kLumaGain, u, kGreenFromU}.Plus({y, 0, v, kGreenFromV}).Words(),
            Sums{y, kLumaGain, u, kBlueFromU}.Words()};
}

// `ChromaShift` is 1 when two neighbours share their chroma.
template <typename Pack, bool Sse2, int ChromaShift>
void ConvertFullHeight(const YuvPicture& source, uint8_t* firstRow, ptrdiff_t pitch)
{
    const auto loadChroma = [](const uint8_t* samples) {
        // Eight shared samples are doubled to c0 c0 c1 c1 and so on, after which both layouts have
        // one chroma byte for each pixel.
        return ChromaShift ? _mm_unpacklo_epi8(Load8(samples), Load8(samples)) : Load16(samples);
    };
    const int width = source.width;
    for (int y = 0; y < source.height; ++y) {
        const uint8_t* luma = source.Row(0, y);
        const uint8_t* cb = source.Row(1, y);
        const uint8_t* cr = source.Row(2, y);
        uint8_t* out = firstRow + y * pitch;
        int x = 0;
        for (; Sse2 && x + kPixelsPerStep <= width; x += kPixelsPerStep) {
            const __m128i u = loadChroma(cb + (x >> ChromaShift));
            const __m128i v = loadChroma(cr + (x >> ChromaShift));
            // A register holds only eight words, so the step runs in two halves. Packing joins
            // them in pixel order, hence Store and not StoreEvenOdd.
            const RgbWords left = EightPixels<false>(Load16(luma + x), u, v);
            const RgbWords right = EightPixels<true>(Load16(luma + x), u, v);
            Pack::Store(out + x * Pack::kBytes, _mm_packus_epi16(left.red, right.red),
                        _mm_packus_epi16(left.green, right.green), _mm_packus_epi16(left.blue, right.blue));
        }
        for (; x < width; ++x) {
            // Left unshifted, so that the whole sum is rounded once, as in Sums.
            const int level = (luma[x] - kBlackLevel) * kLumaGain;
            const int u = cb[x >> ChromaShift] - kNeutralChroma;
            const int v = cr[x >> ChromaShift] - kNeutralChroma;
            Pack::Store(out + x * Pack::kBytes, (level + v * kRedFromV) >> kGainBits,
                        (level + u * kGreenFromU + v * kGreenFromV) >> kGainBits,
                        (level + u * kBlueFromU) >> kGainBits);
        }
    }
}

// The loops are the same for every set. `flatten` compiles a kernel's loops and its packer's shuffles into one body
// for the newer instructions, which only a processor that has them ever runs.
template <RgbKernel Loops>
[[gnu::target("ssse3"), gnu::flatten]] void WithSsse3(const YuvPicture& source, uint8_t* firstRow, ptrdiff_t pitch)
{
    Loops(source, firstRow, pitch);
}

template <typename Pack, RgbKernel Loops>
RgbKernel Compiled()
{
    // Packers without shuffles get the bare loops, even in the Ssse3 set.
    if constexpr (Pack::kNeedsSsse3)
        return WithSsse3<Loops>;
    else
        return Loops;
}

template <typename Pack, bool Sse2>
RgbKernel KernelFor(PictureFormat input)
{
    switch (input) {
    case PictureFormat::Yuv420: return Compiled<Pack, Convert420<Pack, Sse2>>();
    case PictureFormat::Yuv422: return Compiled<Pack, ConvertFullHeight<Pack, Sse2, 1>>();
    case PictureFormat::Yuv444: return Compiled<Pack, ConvertFullHeight<Pack, Sse2, 0>>();
    default: return nullptr;
    }
}

template <RgbKernelSet Set>
RgbKernel KernelFor(PictureFormat input, PictureFormat output)
{
    // In the plain set this is false, which stops the vector loop before its first step and leaves
    // the whole row to the plain loop.
    constexpr bool kSse2 = Set != RgbKernelSet::Plain;
    constexpr bool kSsse3 = Set == RgbKernelSet::Ssse3;
    using Packer24 = std::conditional_t<kSsse3, ShuffledPacker24<false>, Packer<3, false>>;
    using Swapped24Packer = std::conditional_t<kSsse3, ShuffledPacker24<true>, Packer<3, true>>;
    using enum EAvSyncPictureFormat;
    switch (output) {
    case Rgb555: return KernelFor<Packer<2, false, 5>, kSse2>(input);
    case Rgb565: return KernelFor<Packer<2, false, 6>, kSse2>(input);
    // Both formats use one kernel; the caller gets bottom-up rows by passing the last row and a
    // negative pitch.
    case Rgb24:
    case Rgb24Dib: return KernelFor<Packer24, kSse2>(input);
    case Rgb32: return KernelFor<Packer<4, false>, kSse2>(input);
    case Swapped555: return KernelFor<Packer<2, true, 5>, kSse2>(input);
    case Swapped565: return KernelFor<Packer<2, true, 6>, kSse2>(input);
    case Swapped24: return KernelFor<Swapped24Packer, kSse2>(input);
    case Swapped32: return KernelFor<Packer<4, true>, kSse2>(input);
    // Planar and YUY2 targets have no packer, and the caller must check for null.
    default: return nullptr;
    }
}

} // namespace

RgbKernelSet BestRgbKernelSet(const TCpuFeatures& cpu)
{
    // The SSSE3 kernels run the SSE2 loops as well, so both flags must be set.
    if (cpu.sse2 && cpu.ssse3)
        return RgbKernelSet::Ssse3;
    return cpu.sse2 ? RgbKernelSet::Sse2 : RgbKernelSet::Plain;
}

RgbKernel FindRgbKernel(PictureFormat input, PictureFormat output, RgbKernelSet set)
{
    switch (set) {
    case RgbKernelSet::Plain: return KernelFor<RgbKernelSet::Plain>(input, output);
    case RgbKernelSet::Sse2: return KernelFor<RgbKernelSet::Sse2>(input, output);
    case RgbKernelSet::Ssse3: return KernelFor<RgbKernelSet::Ssse3>(input, output);
    }
    return nullptr;
}

} // namespace korvane
