// The entropy-coded data of one JPEG scan: unstuffing, restart intervals and the placing of blocks.
#pragma once

#include <optional>

#include "codecs/video/common/plane.h"
#include "codecs/video/jpeg/huffman.h"

namespace korvane::jpeg {

inline constexpr int kLargestSamplingFactor = 2;
inline constexpr size_t kMostComponents = 3;

struct ScanComponent {
    video::Plane plane; // has room for whole MCUs
    int horizontal = 1; // blocks in an MCU
    int vertical = 1;
    BlockCoding coding;
};

// Passes everything up to and including the next marker, and answers its code. Nothing when the data ends.
std::optional<uint8_t> NextMarker(ByteReader& in);

class ScanDecoder {
public:
    explicit ScanDecoder(const VideoKernels& kernels) : kernels_(kernels) {}

    // A block that cannot be decoded keeps what the plane holds. False only when a restart marker is missing.
    // Leaves `in` at or before the marker that follows the scan.
    bool Decode(ByteReader& in, std::span<ScanComponent> components, uint32_t restartInterval);

private:
    static constexpr size_t kMostBlocks = kMostComponents * kLargestSamplingFactor * kLargestSamplingFactor;
    // No code with its value is longer than four bytes.
    static constexpr size_t kLongestMcu = kMostBlocks * 64 * 4;

    void StartInterval(std::span<ScanComponent> components);
    void Unstuff(ByteReader& in);
    void DecodeMcu(std::span<ScanComponent> components, int column, int row);

    const VideoKernels& kernels_;
    // The data is unstuffed a stretch at a time, so that the block decoder reads plain bits.
    std::array<uint8_t, 4 * kLongestMcu> stretch_;
    BitReader bits_;
    bool intervalUnstuffed_ = false;
    std::array<CoefficientBlock, kMostBlocks> blocks_{};
};

} // namespace korvane::jpeg
