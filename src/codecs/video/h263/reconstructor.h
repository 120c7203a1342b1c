// Builds pictures out of macroblocks, for H.263 and MPEG-4: the frames, motion compensation and the residual.
//
// Three frames take turns: the current one being built, the reference (which is also the last finished picture) and
// one for the post-filters. Each has a border of one macroblock, and vectors are clamped so as to stay inside it.
#pragma once

#include "codecs/video/common/decoder.h"
#include "codecs/video/h263/macroblock.h"

namespace korvane::video {

enum class VectorRange {
    InsidePicture, // the border is never read
    IntoBorder,    // needs PadReference
};

class Reconstructor {
public:
    struct Buffers {
        Buffers(Carver& carver, int maxWidth, int maxHeight);
        std::array<uint8_t*, 3> frames;
        Macroblock* cells;
    };

    Reconstructor(const VideoKernels& kernels, const Buffers& buffers);

    void SetSize(int width, int height);
    // Makes the current frame black.
    void ClearCurrent();
    // Repeats the edge of the reference's macroblocks into its border.
    void PadReference();
    void RepeatReference();
    // The current frame becomes the reference.
    void FinishPicture()
    {
        CopyRepeats();
        std::swap(current_, reference_);
    }
    Picture Filtered(const DecoderSettings& settings, int quantiser);

    const VideoKernels& Kernels() const { return kernels_; }
    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    int Count() const { return columns_ * rows_; }
    const MacroblockGrid& Grid() const { return grid_; }

    void StartPicture(VectorRange range, int rounding);

    // The calls below work on the macroblock that was sought last.
    Macroblock& Seek(int column, int row)
    {
        column_ = column;
        row_ = row;
        luma_ = (row * stride_ + column) * kMacroblockSize;
        chroma_ = (row * (stride_ / 2) + column) * kBlockSize;
        return grid_.At(column, row);
    }
    // Zeroed; filled by the caller, and zeroed again by StoreIntra.
    CoefficientBlock& Block(int index) { return blocks_[static_cast<size_t>(index)]; }
    void StoreIntra();
    // The same for levels that have yet to be dequantised.
    void StoreIntra(int quantiser);
    // Repeats the reference's macroblock. A run of them along a row is copied in one piece, once the run ends.
    void CopyReference();

    // Predicts the macroblock and adds the coded blocks, each of which `readBlock(block)` fills.
    template <class ReadBlock>
    bool DecodeInter(const Macroblock& macroblock, ReadBlock readBlock)
    {
        // Predicting first lets the reference arrive from memory while the coefficients are read.
        Predict(macroblock);
        int coded[kBlocks], count = 0;
        for (int index = 0; index < kBlocks; ++index) {
            coded[count] = index;
            count += macroblock.HasCoefficients(index);
        }
        for (int i = 0; i < count; ++i) {
            if (!readBlock(Block(coded[i])))
                return false;
        }
        for (int i = 0; i < count; ++i)
            kernels_.idctAdd(Block(coded[i]), current_ + BlockOffset(coded[i]), BlockStride(coded[i]));
        return true;
    }

private:
    struct Limits {
        int minX, maxX, minY, maxY;
    };

    Picture View(uint8_t* frame) const;
    Limits VectorLimits() const;
    ptrdiff_t BlockOffset(int block) const { return blockOffsets_[block] + (block < kLumaBlocks ? luma_ : chroma_); }
    ptrdiff_t BlockStride(int block) const { return block < kLumaBlocks ? stride_ : stride_ / 2; }
    void Predict(const Macroblock& macroblock);
    void PredictWhole(MotionVector vector);
    void PredictBlocks(const MotionVector* vectors);
    void PredictChroma(int x, int y);
    void CopyRepeats();

    const VideoKernels& kernels_;
    uint8_t* current_;
    uint8_t* reference_;
    uint8_t* filtered_;
    MacroblockGrid grid_;
    int width_ = 0;
    int height_ = 0;
    int columns_ = 0;
    int rows_ = 0;
    ptrdiff_t stride_ = 0;
    ptrdiff_t blockOffsets_[kBlocks] = {}; // of the first macroblock's blocks in a frame

    VectorRange range_ = VectorRange::InsidePicture;
    int rounding_ = 0;
    int column_ = 0;
    int row_ = 0;
    ptrdiff_t luma_ = 0; // from the first macroblock to the one sought
    ptrdiff_t chroma_ = 0;
    struct {
        ptrdiff_t luma, chroma;
        int row, end, count;
    } repeats_{}; // not yet copied
    std::array<CoefficientBlock, kBlocks> blocks_{};
};

} // namespace korvane::video
