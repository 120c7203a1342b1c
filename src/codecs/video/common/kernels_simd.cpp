#include <immintrin.h>

#include <algorithm>
#include <bit>

#include "codecs/video/common/kernels.h"

namespace korvane::video {
namespace {

using Vector = __m128i;

template <int Bytes>
Vector Load(const uint8_t* source)
{
    const auto* address = reinterpret_cast<const Vector*>(source);
    return Bytes == 16 ? _mm_loadu_si128(address) : _mm_loadl_epi64(address);
}

template <int Bytes>
void Store(uint8_t* destination, Vector value)
{
    auto* address = reinterpret_cast<Vector*>(destination);
    Bytes == 16 ? _mm_storeu_si128(address, value) : _mm_storel_epi64(address, value);
}

Vector WidenLow(Vector bytes)
{
    return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
}

Vector WidenHigh(Vector bytes)
{
    return _mm_unpackhi_epi8(bytes, _mm_setzero_si128());
}

bool AllZero(Vector value)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi8(value, _mm_setzero_si128())) == 0xFFFF;
}

// The weight of input j in output n of the inverse DCT. Output 7 - n has the odd inputs' weights negated.
constexpr int16_t kWeights[4][8] = {
    {kC4, kC1, kC2, kC3, kC4, kC5, kC6, kC7},
    {kC4, kD1 + kD7, kC6, kD5 - kD3, -kC4, -kD5 - kD3, -kC2, kD7 - kD1},
    {kC4, kD1 - kD7, -kC6, -kD3 - kD5, -kC4, kD3 - kD5, kC2, kD7 + kD1},
    {kC4, kC7, -kC2, -kC5, kC4, kC3, -kC6, -kC1},
};

// What inputs A and B of one row, the pair in 32-bit lane `Lane`, add to its first four outputs.
template <int Lane, int A, int B>
Vector RowTerm(Vector pairs)
{
    return _mm_madd_epi16(_mm_shuffle_epi32(pairs, Lane * 0x55),
                          _mm_setr_epi16(kWeights[0][A], kWeights[0][B], kWeights[1][A], kWeights[1][B], kWeights[2][A],
                                         kWeights[2][B], kWeights[3][A], kWeights[3][B]));
}

[[gnu::always_inline]] inline Vector TransformRow(Vector row)
{
    constexpr int kEvenThenOdd = _MM_SHUFFLE(3, 1, 2, 0), kReversed = _MM_SHUFFLE(0, 1, 2, 3);
    const Vector pairs = _mm_shufflehi_epi16(_mm_shufflelo_epi16(row, kEvenThenOdd), kEvenThenOdd);
    const Vector even = _mm_add_epi32(_mm_add_epi32(RowTerm<0, 0, 2>(pairs), _mm_set1_epi32(1 << (kRowShift - 1))),
                                      RowTerm<2, 4, 6>(pairs));
    const Vector odd = _mm_add_epi32(RowTerm<1, 1, 3>(pairs), RowTerm<3, 5, 7>(pairs));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(even, odd), kRowShift),
                           _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi32(even, odd), kRowShift), kReversed));
}

// Eight columns of 32-bit sums, or of interleaved pairs of 16-bit inputs.
struct Wide {
    Vector left, right;

    static Wide Pairs(Vector a, Vector b) { return {_mm_unpacklo_epi16(a, b), _mm_unpackhi_epi16(a, b)}; }
    Wide operator+(const Wide& other) const
    {
        return {_mm_add_epi32(left, other.left), _mm_add_epi32(right, other.right)};
    }
    Wide operator-(const Wide& other) const
    {
        return {_mm_sub_epi32(left, other.left), _mm_sub_epi32(right, other.right)};
    }

    // What these pairs, inputs A and B, add to output N.
    template <int N, int A, int B>
    Wide Term() const
    {
        constexpr int16_t a = kWeights[N][A], b = kWeights[N][B];
        const Vector weights = _mm_setr_epi16(a, b, a, b, a, b, a, b);
        return {_mm_madd_epi16(left, weights), _mm_madd_epi16(right, weights)};
    }

    Wide Rounded() const
    {
        const Vector half = _mm_set1_epi32(1 << (kColumnShift - 1));
        return *this + Wide{half, half};
    }

    Vector Samples() const
    {
        return _mm_packs_epi32(_mm_srai_epi32(left, kColumnShift), _mm_srai_epi32(right, kColumnShift));
    }
};

// H.263 inverse quantisation of eight levels. A larger level than 1024 saturates at any quantiser; up to it the
// product fits 16 unsigned bits, and the result saturates at the largest coefficient, one more when negative.
struct Levels {
    explicit Levels(int quantiser)
        : factor(_mm_set1_epi16(static_cast<int16_t>(2 * quantiser))),
          offset(_mm_set1_epi16(static_cast<int16_t>((quantiser - 1) | 1)))
    {}

    Vector Magnitude(Vector size, Vector negative) const
    {
        size = _mm_add_epi16(_mm_mullo_epi16(size, factor), offset);
        return _mm_sub_epi16(size, _mm_subs_epu16(size, _mm_sub_epi16(_mm_set1_epi16(kLargestCoefficient), negative)));
    }

    static constexpr int16_t kLargestLevel = 1024;
    Vector factor, offset;
    Vector largestLevel = _mm_set1_epi16(kLargestLevel);
};

struct Sse2Levels : Levels {
    using Levels::Levels;
    [[gnu::always_inline]] Vector operator()(Vector level) const
    {
        const Vector negative = _mm_srai_epi16(level, 15);
        const Vector size =
            Magnitude(_mm_min_epi16(_mm_subs_epi16(level ^ negative, negative), largestLevel), negative);
        return _mm_andnot_si128(_mm_cmpeq_epi16(level, _mm_setzero_si128()), _mm_sub_epi16(size ^ negative, negative));
    }
};

// Takes the magnitude and gives the sign back in one instruction each. Not inlined by force, since only the kernels
// compiled for SSSE3 may inline it.
struct Ssse3Levels : Levels {
    using Levels::Levels;
    [[gnu::target("ssse3")]] Vector operator()(Vector level) const
    {
        const Vector bounded =
            _mm_max_epi16(_mm_min_epi16(level, largestLevel), _mm_sub_epi16(_mm_setzero_si128(), largestLevel));
        return _mm_sign_epi16(Magnitude(_mm_abs_epi16(bounded), _mm_srai_epi16(level, 15)), level);
    }
};

// The same on two rows at once. The factors are whole 256-bit values, made once for the block, which the 32-bit
// build would otherwise broadcast again for each pair of rows.
struct Avx2Levels : Ssse3Levels {
    [[gnu::target("avx2")]] explicit Avx2Levels(int quantiser)
        : Ssse3Levels(quantiser),
          wideFactor(_mm256_broadcastsi128_si256(factor)),
          wideOffset(_mm256_broadcastsi128_si256(offset))
    {}
    using Ssse3Levels::operator();
    [[gnu::target("avx2")]] __m256i operator()(__m256i level) const
    {
        const __m256i largest = _mm256_set1_epi16(kLargestLevel);
        const __m256i bounded =
            _mm256_max_epi16(_mm256_min_epi16(level, largest), _mm256_sub_epi16(_mm256_setzero_si256(), largest));
        __m256i size = _mm256_abs_epi16(bounded);
        size = _mm256_add_epi16(_mm256_mullo_epi16(size, wideFactor), wideOffset);
        const __m256i limit = _mm256_sub_epi16(_mm256_set1_epi16(kLargestCoefficient), _mm256_srai_epi16(level, 15));
        return _mm256_sign_epi16(_mm256_sub_epi16(size, _mm256_subs_epu16(size, limit)), level);
    }

    __m256i wideFactor, wideOffset;
};

// A block's rows as the transform takes them, one at a time or two in a 256-bit register: as they are stored, or
// dequantised on the way, with the DC as it is.
struct StoredRows {
    const Vector* rows;

    Vector operator()(int y) const { return rows[y]; }
    [[gnu::target("avx2")]] __m256i Paired(int low, int high) const
    {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(rows[low]), rows[high], 1);
    }
};

template <class Levels>
struct DequantisedRows {
    const Vector* rows;
    Levels levels;
    int16_t dc;

    Vector operator()(int y) const { return y == 0 ? _mm_insert_epi16(levels(rows[0]), dc, 0) : levels(rows[y]); }
    [[gnu::target("avx2")]] __m256i Paired(int low, int high) const
    {
        const __m256i pair = levels(StoredRows{rows}.Paired(low, high));
        if (low != 0)
            return pair;
        return _mm256_inserti128_si256(pair, _mm_insert_epi16(_mm256_castsi256_si128(pair), dc, 0), 0);
    }
};

template <bool Add>
struct BlockWriter {
    BlockWriter(uint8_t* destination_, ptrdiff_t stride_) : destination(destination_), stride(stride_) {}

    uint8_t* destination;
    ptrdiff_t stride;

    // Writes rows n and 7 - n.
    [[gnu::always_inline]] void Rows(int n, Vector upper, Vector lower) const
    {
        uint8_t* upperRow = destination + n * stride;
        uint8_t* lowerRow = destination + (7 - n) * stride;
        if (Add) {
            upper = _mm_add_epi16(upper, WidenLow(Load<8>(upperRow)));
            lower = _mm_add_epi16(lower, WidenLow(Load<8>(lowerRow)));
        }
        const Vector bytes = _mm_packus_epi16(upper, lower);
        Store<8>(upperRow, bytes);
        Store<8>(lowerRow, _mm_unpackhi_epi64(bytes, bytes));
    }

    [[gnu::always_inline]] void Butterfly(int n, const Wide& even, const Wide& odd) const
    {
        Rows(n, (even + odd).Samples(), (even - odd).Samples());
    }

    [[gnu::always_inline]] void FromDc(int dc) const
    {
        const int row = std::clamp((kC4 * dc + (1 << (kRowShift - 1))) >> kRowShift, INT16_MIN, INT16_MAX);
        const Vector flat =
            _mm_set1_epi16(static_cast<int16_t>((kC4 * row + (1 << (kColumnShift - 1))) >> kColumnShift));
#pragma GCC unroll 4
        for (int n = 0; n < 4; ++n)
            Rows(n, flat, flat);
    }

    template <class Rows>
    [[gnu::always_inline]] void FromUpperHalf(const Rows& rows) const
    {
        const Wide x02 = Wide::Pairs(TransformRow(rows(0)), TransformRow(rows(2)));
        const Wide x13 = Wide::Pairs(TransformRow(rows(1)), TransformRow(rows(3)));
        Butterfly(0, x02.Term<0, 0, 2>().Rounded(), x13.Term<0, 1, 3>());
        Butterfly(1, x02.Term<1, 0, 2>().Rounded(), x13.Term<1, 1, 3>());
        Butterfly(2, x02.Term<2, 0, 2>().Rounded(), x13.Term<2, 1, 3>());
        Butterfly(3, x02.Term<3, 0, 2>().Rounded(), x13.Term<3, 1, 3>());
    }

    template <class Rows>
    [[gnu::always_inline]] void FromAll(const Rows& rows) const
    {
        const Wide x04 = Wide::Pairs(TransformRow(rows(0)), TransformRow(rows(4)));
        const Wide x26 = Wide::Pairs(TransformRow(rows(2)), TransformRow(rows(6)));
        const Wide x13 = Wide::Pairs(TransformRow(rows(1)), TransformRow(rows(3)));
        const Wide x57 = Wide::Pairs(TransformRow(rows(5)), TransformRow(rows(7)));
        const Wide a0 = x04.Term<0, 0, 4>().Rounded(), t0 = x26.Term<0, 2, 6>();
        Butterfly(0, a0 + t0, x13.Term<0, 1, 3>() + x57.Term<0, 5, 7>());
        Butterfly(3, a0 - t0, x13.Term<3, 1, 3>() + x57.Term<3, 5, 7>());
        const Wide a1 = x04.Term<1, 0, 4>().Rounded(), t1 = x26.Term<1, 2, 6>();
        Butterfly(1, a1 + t1, x13.Term<1, 1, 3>() + x57.Term<1, 5, 7>());
        Butterfly(2, a1 - t1, x13.Term<2, 1, 3>() + x57.Term<2, 5, 7>());
    }
};

// The same transform with two rows, or eight columns of 32-bit sums, in each 256-bit register.
template <bool Add>
struct Avx2BlockWriter : BlockWriter<Add> {
    using BlockWriter<Add>::BlockWriter;
    using Pair = __m256i;

    template <int Lane, int A, int B>
    [[gnu::target("avx2")]] static Pair RowTerm(Pair pairs)
    {
        // Spelt out in full, so that the weights are a constant in memory and not a broadcast the 32-bit build
        // would keep on its stack.
        const Pair weights = _mm256_setr_epi16(kWeights[0][A], kWeights[0][B], kWeights[1][A], kWeights[1][B],
                                               kWeights[2][A], kWeights[2][B], kWeights[3][A], kWeights[3][B],
                                               kWeights[0][A], kWeights[0][B], kWeights[1][A], kWeights[1][B],
                                               kWeights[2][A], kWeights[2][B], kWeights[3][A], kWeights[3][B]);
        return _mm256_madd_epi16(_mm256_shuffle_epi32(pairs, Lane * 0x55), weights);
    }

    // The row transform of both halves: columns 0-3 as 32-bit sums, and columns 7 to 4 in `last`.
    [[gnu::target("avx2")]] static Pair RowSums(Pair rows, Pair& last)
    {
        constexpr int kEvenThenOdd = _MM_SHUFFLE(3, 1, 2, 0);
        const Pair pairs = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(rows, kEvenThenOdd), kEvenThenOdd);
        const Pair even =
            _mm256_add_epi32(_mm256_add_epi32(RowTerm<0, 0, 2>(pairs), _mm256_set1_epi32(1 << (kRowShift - 1))),
                             RowTerm<2, 4, 6>(pairs));
        const Pair odd = _mm256_add_epi32(RowTerm<1, 1, 3>(pairs), RowTerm<3, 5, 7>(pairs));
        last = _mm256_srai_epi32(_mm256_sub_epi32(even, odd), kRowShift);
        return _mm256_srai_epi32(_mm256_add_epi32(even, odd), kRowShift);
    }

    // The columns of two rows side by side, columns 0-3 in the lower half and 4-7 in the upper.
    struct ColumnPairs {
        Pair first, second;
    };

    // The row transform of rows A and B (in `low`, lower half first) and of rows C and D (in `high`), as the columns
    // of A and C and the columns of B and D. Each lane packs its own rows, so that one exchange of halves between the
    // two results is all that crosses lanes.
    [[gnu::target("avx2")]] static ColumnPairs TransformRows(Pair low, Pair high)
    {
        Pair lastOfLow, lastOfHigh;
        const Pair firstOfLow = RowSums(low, lastOfLow), firstOfHigh = RowSums(high, lastOfHigh);
        // Per lane: four columns of one row, then the same of the other.
        const Pair first = _mm256_packs_epi32(firstOfLow, firstOfHigh);
        const Pair last = _mm256_packs_epi32(lastOfLow, lastOfHigh);
        const Pair interleaved = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 6, 7, 14, 15, 4,
                                                  5, 12, 13, 2, 3, 10, 11, 0, 1, 8, 9);
        return {_mm256_shuffle_epi8(_mm256_permute2x128_si256(first, last, 0x20), interleaved),
                _mm256_shuffle_epi8(_mm256_permute2x128_si256(first, last, 0x31), interleaved)};
    }

    // Columns of rows a and c, and of rows b and d.
    template <class Rows>
    [[gnu::target("avx2")]] static ColumnPairs TransformedPairs(const Rows& rows, int a, int b, int c, int d)
    {
        return TransformRows(rows.Paired(a, b), rows.Paired(c, d));
    }

    // What the interleaved inputs A and B add to output N.
    template <int N, int A, int B>
    [[gnu::target("avx2")]] static Pair Term(Pair pairs)
    {
        const auto weight = [](int16_t value) { return static_cast<uint32_t>(static_cast<uint16_t>(value)); };
        return _mm256_madd_epi16(
            pairs, _mm256_set1_epi32(static_cast<int32_t>(weight(kWeights[N][A]) | weight(kWeights[N][B]) << 16)));
    }

    [[gnu::target("avx2")]] static Pair Rounded(Pair sums)
    {
        return _mm256_add_epi32(sums, _mm256_set1_epi32(1 << (kColumnShift - 1)));
    }

    // Rows n and 7 - n of the butterfly's sums, per lane: row n's four columns, then row 7 - n's.
    [[gnu::target("avx2")]] static Pair Samples(Pair even, Pair odd)
    {
        return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(even, odd), kColumnShift),
                                  _mm256_srai_epi32(_mm256_sub_epi32(even, odd), kColumnShift));
    }

    // The prediction of rows n and 7 - n in the layout of Samples.
    [[gnu::target("avx2")]] Pair Prediction(int n) const
    {
        const Vector upper = Load<8>(this->destination + n * this->stride);
        const Vector lower = Load<8>(this->destination + (7 - n) * this->stride);
        return _mm256_cvtepu8_epi16(_mm_unpacklo_epi32(upper, lower));
    }

    // Stores the eight bytes of a row, in one instruction also in the 32-bit build.
    static void StoreRow(uint8_t* row, Vector bytes)
    {
        _mm_storel_pi(reinterpret_cast<__m64*>(row), _mm_castsi128_ps(bytes));
    }
    static void StoreUpperRow(uint8_t* row, Vector bytes)
    {
        _mm_storeh_pi(reinterpret_cast<__m64*>(row), _mm_castsi128_ps(bytes));
    }

    // Writes rows n, 7 - n, m and 7 - m from the samples of the butterflies of n and m.
    [[gnu::target("avx2")]] void Write(int n, Pair ofN, int m, Pair ofM) const
    {
        if (Add) {
            ofN = _mm256_add_epi16(ofN, Prediction(n));
            ofM = _mm256_add_epi16(ofM, Prediction(m));
        }
        // Per lane: four columns of rows n, 7 - n, m and 7 - m, columns 0-3 in the lower lane.
        const Pair bytes = _mm256_packus_epi16(ofN, ofM);
        const Vector left = _mm256_castsi256_si128(bytes), right = _mm256_extracti128_si256(bytes, 1);
        const Vector rowsOfN = _mm_unpacklo_epi32(left, right), rowsOfM = _mm_unpackhi_epi32(left, right);
        StoreRow(this->destination + n * this->stride, rowsOfN);
        StoreUpperRow(this->destination + (7 - n) * this->stride, rowsOfN);
        StoreRow(this->destination + m * this->stride, rowsOfM);
        StoreUpperRow(this->destination + (7 - m) * this->stride, rowsOfM);
    }

    template <class Rows>
    [[gnu::target("avx2")]] void FromUpperHalf(const Rows& rows) const
    {
        const auto [x02, x13] = TransformedPairs(rows, 0, 1, 2, 3);
        Write(0, Samples(Rounded(Term<0, 0, 2>(x02)), Term<0, 1, 3>(x13)), 1,
              Samples(Rounded(Term<1, 0, 2>(x02)), Term<1, 1, 3>(x13)));
        Write(2, Samples(Rounded(Term<2, 0, 2>(x02)), Term<2, 1, 3>(x13)), 3,
              Samples(Rounded(Term<3, 0, 2>(x02)), Term<3, 1, 3>(x13)));
    }

    template <class Rows>
    [[gnu::target("avx2")]] void FromAll(const Rows& rows) const
    {
        const auto [x04, x26] = TransformedPairs(rows, 0, 2, 4, 6);
        const auto [x15, x37] = TransformedPairs(rows, 1, 3, 5, 7);
        const Pair a0 = Rounded(Term<0, 0, 4>(x04)), t0 = Term<0, 2, 6>(x26);
        Write(0, Samples(_mm256_add_epi32(a0, t0), _mm256_add_epi32(Term<0, 1, 5>(x15), Term<0, 3, 7>(x37))), 3,
              Samples(_mm256_sub_epi32(a0, t0), _mm256_add_epi32(Term<3, 1, 5>(x15), Term<3, 3, 7>(x37))));
        const Pair a1 = Rounded(Term<1, 0, 4>(x04)), t1 = Term<1, 2, 6>(x26);
        Write(1, Samples(_mm256_add_epi32(a1, t1), _mm256_add_epi32(Term<1, 1, 5>(x15), Term<1, 3, 7>(x37))), 2,
              Samples(_mm256_sub_epi32(a1, t1), _mm256_add_epi32(Term<2, 1, 5>(x15), Term<2, 3, 7>(x37))));
    }
};

// The inverse DCT of the block, whose rows `transformed` gives as they are to be transformed. Zero rows of the block
// are zero rows of what is transformed.
template <class Writer, class Rows>
[[gnu::always_inline]] inline void Transform(CoefficientBlock& block, const Writer& writer, const Rows& transformed)
{
    auto* rows = reinterpret_cast<Vector*>(block.at);
    if (!AllZero(rows[4] | rows[5] | rows[6] | rows[7])) {
        writer.FromAll(transformed);
        rows[4] = rows[5] = rows[6] = rows[7] = _mm_setzero_si128();
    } else if (!AllZero(_mm_srli_si128(rows[0], 2) | rows[1] | rows[2] | rows[3])) {
        writer.FromUpperHalf(transformed);
    } else {
        writer.FromDc(block.at[0]);
    }
    rows[0] = rows[1] = rows[2] = rows[3] = _mm_setzero_si128();
}

template <template <bool> class Writer, bool Add>
void Idct(CoefficientBlock& block, uint8_t* destination, ptrdiff_t stride)
{
    Transform(block, Writer<Add>{destination, stride}, StoredRows{reinterpret_cast<const Vector*>(block.at)});
}

template <class Levels>
void DequantiseAc(CoefficientBlock& block, int quantiser)
{
    const Levels levels{quantiser};
    auto* rows = reinterpret_cast<Vector*>(block.at);
    const int16_t dc = block.at[0];
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y)
        rows[y] = y == 0 ? _mm_insert_epi16(levels(rows[0]), dc, 0) : levels(rows[y]);
}

// Rows of zero levels stay zero, so they are passed over by the transform before they are dequantised.
template <template <bool> class Writer, class Levels>
void DequantisePut(CoefficientBlock& block, int quantiser, uint8_t* destination, ptrdiff_t stride)
{
    const DequantisedRows<Levels> rows{reinterpret_cast<const Vector*>(block.at), Levels{quantiser}, block.at[0]};
    Transform(block, Writer<false>{destination, stride}, rows);
}

template <int Rounding>
Vector Average(Vector a, Vector b)
{
    return Rounding ? ~_mm_avg_epu8(~a, ~b) : _mm_avg_epu8(a, b);
}

template <int Size>
void Copy(uint8_t* destination, const uint8_t* source, ptrdiff_t stride)
{
#pragma GCC unroll 8
    for (int y = 0; y < Size; ++y, destination += stride, source += stride)
        Store<Size>(destination, Load<Size>(source));
}

template <int Size, int Rounding, bool Vertical>
void PredictHalf(uint8_t* destination, const uint8_t* source, ptrdiff_t stride)
{
#pragma GCC unroll 8
    for (int y = 0; y < Size; ++y, destination += stride, source += stride)
        Store<Size>(destination, Average<Rounding>(Load<Size>(source), Load<Size>(source + (Vertical ? stride : 1))));
}

template <int Size, int Rounding>
void PredictDiagonal(uint8_t* destination, const uint8_t* source, ptrdiff_t stride)
{
    const auto pairSums = [](const uint8_t* row) {
        const Vector a = Load<Size>(row), b = Load<Size>(row + 1);
        return Wide{_mm_add_epi16(WidenLow(a), WidenLow(b)), _mm_add_epi16(WidenHigh(a), WidenHigh(b))};
    };
    const auto mean = [](Vector upper, Vector lower) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(upper, _mm_set1_epi16(2 - Rounding)), lower), 2);
    };
    Wide upper = pairSums(source);
#pragma GCC unroll 8
    for (int y = 0; y < Size; ++y, destination += stride) {
        const Wide lower = pairSums(source += stride);
        const Vector left = mean(upper.left, lower.left);
        Store<Size>(destination, _mm_packus_epi16(left, Size == 16 ? mean(upper.right, lower.right) : left));
        upper = lower;
    }
}

size_t CopyToMarker(uint8_t* destination, const uint8_t* source, size_t size)
{
    size_t done = 0;
    for (; done + 16 <= size; done += 16) {
        const Vector bytes = Load<16>(source + done);
        Store<16>(destination + done, bytes);
        if (const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(-1))))
            return done + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(found)));
    }
    return done + kPlainKernels.copyToMarker(destination + done, source + done, size - done);
}

// Sixteen or, with AVX2, thirty-two bytes at a time.
struct Piece16 {
    static constexpr int kSize = 16;
    static void Copy(uint8_t* destination, const uint8_t* source) { Store<16>(destination, Load<16>(source)); }
};
struct Piece32 {
    static constexpr int kSize = 32;
    [[gnu::target("avx2")]] static void Copy(uint8_t* destination, const uint8_t* source)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source)));
    }
};

// A row's last piece overlaps what went before it.
template <class Piece>
void CopyRows(uint8_t* destination, ptrdiff_t pitch, const uint8_t* source, ptrdiff_t stride, int width, int height)
{
    constexpr int kSize = Piece::kSize;
    if (width < kSize)
        return kPlainKernels.copyRows(destination, pitch, source, stride, width, height);
    for (int y = 0; y < height; ++y, destination += pitch, source += stride) {
        for (int x = 0; x < width - kSize; x += kSize)
            Piece::Copy(destination + x, source + x);
        Piece::Copy(destination + width - kSize, source + width - kSize);
    }
}

// A kernel as it stands, or compiled for a newer instruction set: the same loops, with all they call compiled into
// them. AVX2's encoding alone spares the 128-bit kernels most copies between registers.
template <auto Kernel>
struct AsIs {
    static constexpr auto Run = Kernel;
};
template <auto Kernel>
struct ForSsse3;
template <class Result, class... Arguments, Result (*Kernel)(Arguments...)>
struct ForSsse3<Kernel> {
    [[gnu::target("ssse3"), gnu::flatten]] static Result Run(Arguments... arguments) { return Kernel(arguments...); }
};
template <auto Kernel>
struct ForAvx2;
template <class Result, class... Arguments, Result (*Kernel)(Arguments...)>
struct ForAvx2<Kernel> {
    [[gnu::target("avx2"), gnu::flatten]] static Result Run(Arguments... arguments) { return Kernel(arguments...); }
};

template <template <auto> class For, int Size, int Rounding>
constexpr std::array<VideoKernels::Predictor, 4> kPredictors = {
    For<Copy<Size>>::Run, For<PredictHalf<Size, Rounding, false>>::Run, For<PredictHalf<Size, Rounding, true>>::Run,
    For<PredictDiagonal<Size, Rounding>>::Run};

template <template <auto> class For, template <bool> class Writer, class Levels, class Piece>
constexpr VideoKernels MakeKernels()
{
    VideoKernels kernels = {
        .idctPut = For<Idct<Writer, false>>::Run,
        .idctAdd = For<Idct<Writer, true>>::Run,
        .dequantiseAc = For<DequantiseAc<Levels>>::Run,
        .dequantisePut = For<DequantisePut<Writer, Levels>>::Run,
        .copyToMarker = For<CopyToMarker>::Run,
        .copyRows = For<CopyRows<Piece>>::Run,
    };
    for (int rounding = 0; rounding < 2; ++rounding) {
        std::ranges::copy(rounding ? kPredictors<For, 16, 1> : kPredictors<For, 16, 0>, kernels.predict16[rounding]);
        std::ranges::copy(rounding ? kPredictors<For, 8, 1> : kPredictors<For, 8, 0>, kernels.predict8[rounding]);
    }
    return kernels;
}

} // namespace

const VideoKernels kSse2Kernels = MakeKernels<AsIs, BlockWriter, Sse2Levels, Piece16>();
const VideoKernels kSsse3Kernels = MakeKernels<ForSsse3, BlockWriter, Ssse3Levels, Piece16>();
const VideoKernels kAvx2Kernels = MakeKernels<ForAvx2, Avx2BlockWriter, Avx2Levels, Piece32>();

} // namespace korvane::video
