/*
 * Assembles a picture macroblock by macroblock in the current frame, predicting from the reference
 * frame. SetSize fixes the frame layout, StartPicture resets what belongs to one picture, and Seek
 * then picks the macroblock that the intra, copy and prediction calls work on through shared
 * offsets. Repeated macroblocks are only noted at first and copied as a run later, at the latest
 * by FinishPicture before it swaps the two frames. Prediction with IntoBorder needs PadReference
 * beforehand. Filtered shows the reference, so it belongs after FinishPicture.
 */
#include "codecs/video/h263/reconstructor.h"

#include "codecs/video/common/post_filter.h"

namespace korvane::video {
namespace {

constexpr int kBorder = kMacroblockSize;
constexpr int kU = 4, kV = 5;

size_t FrameBytes(int columns, int rows)
{
    // Luma and both chroma planes together, with their borders: 176x144 has 11 by 9 macroblocks,
    // so 13 * 11 * 384 = 54912 bytes.
    return static_cast<size_t>((columns + 2) * (rows + 2)) * kBlocks * kBlockSize * kBlockSize;
}

template <int Border>
void Pad(const Plane& plane, const VideoKernels& kernels)
{
    // The border starts where the macroblocks end, not at the picture's edge: luma with a width of
    // 170 is padded from column 176.
    const int width = RoundUp(plane.width, Border), height = RoundUp(plane.height, Border);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = plane.At(0, y);
        // The sides come first, because the rows copied below include both side borders and so
        // fill the corners.
        std::memset(row - Border, row[0], Border);
        std::memset(row + width, row[width - 1], Border);
    }
    // The first and the last row, each read again for every row of the border.
    const int length = width + 2 * Border;
    kernels.copyRows(plane.At(-Border, -Border), plane.stride, plane.At(-Border, 0), 0, length, Border);
    kernels.copyRows(plane.At(-Border, height), plane.stride, plane.At(-Border, height - 1), 0, length, Border);
}

// Where a vector of half samples leads, and the index of the predictor for its halves.
struct Displacement {
    // The shift rounds down and the lowest bit is a half to be added, for negative vectors too: -3
    // gives -2 whole samples and one half, which is -1.5.
    Displacement(int x, int y, ptrdiff_t stride) : offset((y >> 1) * stride + (x >> 1)), halves((x & 1) + 2 * (y & 1))
    {}
    ptrdiff_t offset;
    int halves;
};

// Any fraction of a chroma sample becomes a half.
int ChromaOfVector(int component)
{
    // The vector is in half samples of luma, thus in quarters of chroma: 5 is 1.25 chroma samples
    // and gives 2 | 1 = 3, or 1.5.
    return component >> 1 | (component & 1);
}

// ISO/IEC 14496-2 Table 7-9: the sum of four luma components, in sixteenths of a chroma sample, to half samples.
int ChromaOfSum(int sum)
{
    // Remainders 0 to 2 round down, 3 to 13 give a half, and 14 and 15 the next whole sample. A
    // sum of -5 is 11 above -16, so the result is -2 + 1 = -1, the mirror image of what 5 gives.
    const int sixteenths = sum & 15;
    return 2 * (sum >> 4) + (sixteenths >= 3) + (sixteenths >= 14);
}

} // namespace

Reconstructor::Buffers::Buffers(Carver& carver, int maxWidth, int maxHeight)
{
    const int columns = maxWidth / kMacroblockSize, rows = maxHeight / kMacroblockSize;
    for (uint8_t*& frame : frames)
        frame = carver.Take<uint8_t>(FrameBytes(columns, rows));
    cells = carver.Take<Macroblock>(MacroblockGrid::Cells(columns, rows));
}

Reconstructor::Reconstructor(const VideoKernels& kernels, const Buffers& buffers)
    : kernels_(kernels),
      current_(buffers.frames[0]),
      reference_(buffers.frames[1]),
      filtered_(buffers.frames[2]),
      grid_(buffers.cells)
{}

void Reconstructor::SetSize(int width, int height)
{
    repeats_.count = 0; // a failed picture's, measured in the old size
    width_ = width;
    height_ = height;
    columns_ = DivideUp(width, kMacroblockSize);
    rows_ = DivideUp(height, kMacroblockSize);
    grid_.Reset(columns_, rows_);

    stride_ = columns_ * kMacroblockSize + 2 * kBorder;
    // With 176x144 the luma stride is 208 and there are 176 rows, so 36608 bytes. U then begins 8
    // rows and 8 columns into its plane, at 37448, and V another 9152 bytes on.
    const ptrdiff_t lumaBytes = stride_ * (rows_ * kMacroblockSize + 2 * kBorder);
    for (int block = 0; block < kLumaBlocks; ++block)
        blockOffsets_[block] = (kBorder + block / 2 * kBlockSize) * stride_ + kBorder + block % 2 * kBlockSize;
    blockOffsets_[kU] = lumaBytes + kBorder / 2 * (stride_ / 2 + 1);
    blockOffsets_[kV] = blockOffsets_[kU] + lumaBytes / 4;
}

Picture Reconstructor::View(uint8_t* frame) const
{
    const int width = DivideUp(width_, 2), height = DivideUp(height_, 2);
    return {{{frame + blockOffsets_[0], stride_, width_, height_},
             {frame + blockOffsets_[kU], stride_ / 2, width, height},
             {frame + blockOffsets_[kV], stride_ / 2, width, height}}};
}

void Reconstructor::ClearCurrent()
{
    // The byte count is a multiple of kBlocks, so the division is exact and splits the frame where
    // U's border begins. The borders are filled as well.
    const size_t bytes = FrameBytes(columns_, rows_), lumaBytes = bytes / kBlocks * kLumaBlocks;
    std::memset(current_, 0, lumaBytes);
    std::memset(current_ + lumaBytes, kNeutralChroma, bytes - lumaBytes);
}

void Reconstructor::PadReference()
{
    const Picture picture = View(reference_);
    Pad<kBorder>(picture[0], kernels_);
    Pad<kBorder / 2>(picture[1], kernels_);
    Pad<kBorder / 2>(picture[2], kernels_);
}

void Reconstructor::RepeatReference()
{
    // A run still waiting is dropped, since the copy of the whole frame covers it.
    repeats_.count = 0;
    std::memcpy(current_, reference_, FrameBytes(columns_, rows_));
}

Picture Reconstructor::Filtered(const DecoderSettings& settings, int quantiser)
{
    // The filters write to the third frame alone, as the next picture is predicted from the
    // unfiltered reference. Deringing reads one frame and writes the other, whereas deblocking
    // works in place and needs the frame copied first when it runs without deringing.
    const Picture decoded = View(reference_), filtered = View(filtered_);
    if (settings.deringing)
        PostFilter_Dering(decoded, filtered, quantiser);
    else if (settings.deblocking)
        std::memcpy(filtered_, reference_, FrameBytes(columns_, rows_));
    else
        return decoded;
    if (settings.deblocking) {
        for (const Plane& plane : std::span{filtered}.first(settings.lumaOnlyDeblocking ? 1 : filtered.size()))
            PostFilter_Deblock(plane, quantiser);
    }
    return filtered;
}

void Reconstructor::StartPicture(VectorRange range, int rounding)
{
    range_ = range;
    rounding_ = rounding;
    repeats_.count = 0;
    blocks_ = {}; // a damaged picture may have left coefficients behind
}

void Reconstructor::CopyReference()
{
    // A run goes on only if this macroblock directly follows the last one in the same row. After
    // columns 4 to 6, end is 7 and count 3; seeking column 9 next copies those three and begins a
    // new run.
    if (repeats_.count != 0 && (repeats_.row != row_ || repeats_.end != column_))
        CopyRepeats();
    if (repeats_.count == 0)
        repeats_ = {luma_, chroma_, row_, column_, 0};
    ++repeats_.count;
    ++repeats_.end;
}

void Reconstructor::CopyRepeats()
{
    if (repeats_.count == 0)
        return;
    // Uses the offsets stored with the run, because the macroblock sought now may be further on.
    // The reference stays the same until FinishPicture swaps the frames, so copying late gives the
    // same samples.
    const auto copy = [&](int block, ptrdiff_t from, int size) {
        const ptrdiff_t at = blockOffsets_[block] + from;
        kernels_.copyRows(current_ + at, BlockStride(block), reference_ + at, BlockStride(block), repeats_.count * size,
                          size);
    };
    copy(0, repeats_.luma, kMacroblockSize);
    copy(kU, repeats_.chroma, kBlockSize);
    copy(kV, repeats_.chroma, kBlockSize);
    repeats_.count = 0;
}

void Reconstructor::StoreIntra()
{
#pragma GCC unroll 6
    for (int block = 0; block < kBlocks; ++block)
        kernels_.idctPut(Block(block), current_ + BlockOffset(block), BlockStride(block));
}

void Reconstructor::StoreIntra(int quantiser)
{
#pragma GCC unroll 6
    for (int block = 0; block < kBlocks; ++block)
        kernels_.dequantisePut(Block(block), quantiser, current_ + BlockOffset(block), BlockStride(block));
}

Reconstructor::Limits Reconstructor::VectorLimits() const
{
    // Beyond these a vector into the border would only meet more of the same edge samples.
    constexpr int kHalves = 2 * kMacroblockSize;
    // In half samples. The far side gets one half less, because interpolation needs one more
    // sample: at 15.5 a macroblock reads 17 columns, 15 to 31, and 31 is the border's last.
    // InsidePicture ends on a whole sample, where there is nothing to interpolate.
    const int before = range_ == VectorRange::IntoBorder ? kHalves : 0;
    const int behind = range_ == VectorRange::IntoBorder ? kHalves - 1 : 0;
    return {-kHalves * column_ - before, kHalves * (columns_ - 1 - column_) + behind, -kHalves * row_ - before,
            kHalves * (rows_ - 1 - row_) + behind};
}

void Reconstructor::Predict(const Macroblock& macroblock)
{
    if (macroblock.type == MacroblockType::Inter4V)
        PredictBlocks(macroblock.vectors);
    else
        PredictWhole(macroblock.vectors[0]);
}

void Reconstructor::PredictWhole(MotionVector vector)
{
    const Limits limits = VectorLimits();
    // Chroma follows the clamped vector: the furthest reach, 31, becomes 15, or 7.5 chroma
    // samples, which still fits chroma's border of 8.
    const int x = std::clamp<int>(vector.x, limits.minX, limits.maxX);
    const int y = std::clamp<int>(vector.y, limits.minY, limits.maxY);
    const Displacement luma{x, y, stride_};
    const ptrdiff_t at = BlockOffset(0);
    kernels_.predict16[rounding_][luma.halves](current_ + at, reference_ + at + luma.offset, stride_);
    PredictChroma(ChromaOfVector(x), ChromaOfVector(y));
}

void Reconstructor::PredictBlocks(const MotionVector* vectors)
{
    const Limits limits = VectorLimits();
    int sumX = 0, sumY = 0;
    for (int block = 0; block < kLumaBlocks; ++block) {
        const int x = vectors[block].x, y = vectors[block].y;
        // Summed before clamping, so that chroma follows the vectors as given. The sum has its own
        // limits below, four times those of one vector: 4 * 31 = 124 comes to 15, again 7.5 chroma
        // samples.
        sumX += x;
        sumY += y;
        const Displacement luma{std::clamp(x, limits.minX, limits.maxX), std::clamp(y, limits.minY, limits.maxY),
                                stride_};
        const ptrdiff_t at = BlockOffset(block);
        kernels_.predict8[rounding_][luma.halves](current_ + at, reference_ + at + luma.offset, stride_);
    }
    PredictChroma(ChromaOfSum(std::clamp(sumX, kLumaBlocks * limits.minX, kLumaBlocks * limits.maxX)),
                  ChromaOfSum(std::clamp(sumY, kLumaBlocks * limits.minY, kLumaBlocks * limits.maxY)));
}

void Reconstructor::PredictChroma(int x, int y)
{
    const Displacement chroma{x, y, stride_ / 2};
    const VideoKernels::Predictor predict = kernels_.predict8[rounding_][chroma.halves];
    for (const ptrdiff_t at : {BlockOffset(kU), BlockOffset(kV)})
        predict(current_ + at, reference_ + at + chroma.offset, stride_ / 2);
}

} // namespace korvane::video
