// Finds a compressed picture's size from its first headers, without decoding it.
//
// A probe belongs to one thread at a time and keeps no picture data. Every function answers 0 or -1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "foundation/base/result.h"

namespace korvane {

inline constexpr uint32_t kFrameProbeVersion = 0x2000001;

enum class FrameProbeType : uint32_t {
    Jpeg = 1,
    H263 = 2,
    H263Custom = 3, // the servers' own picture header
    Mpeg4 = 4,
    H264 = 5,
};

struct FrameProbeOptions {
    uint32_t version = kFrameProbeVersion;
    FrameProbeType type = FrameProbeType::Jpeg;
    void* callerMemory = nullptr; // null, or FrameProbe_GetMemorySize bytes
};

inline constexpr uint32_t kFrameProbeOptionInput = 3;

struct FrameProbeOption {
    uint32_t id = kFrameProbeOptionInput;
    const void* data = nullptr; // stays the caller's, and must live until FrameProbe_OneFrame
    uint32_t length = 0;
};

struct PictureSize {
    uint32_t width = 0;
    uint32_t height = 0;

    bool operator==(const PictureSize&) const = default;
};

using HFrameProbe = struct FrameProbe*;

uint32_t FrameProbe_GetMemorySize(const FrameProbeOptions* options);
Result FrameProbe_Initial(HFrameProbe* handle, const FrameProbeOptions* options);
Result FrameProbe_SetOptions(HFrameProbe probe, const FrameProbeOption* option);
// Leaves `size` alone on failure.
Result FrameProbe_OneFrame(HFrameProbe probe, PictureSize* size);
Result FrameProbe_Release(HFrameProbe* handle);

// The same search without a handle.
std::optional<PictureSize> ProbePictureSize(FrameProbeType type, std::span<const uint8_t> frame);
// Whether the frame's header can be read but gives its picture no width or height, as an MPEG-4 layer does for 8192 in
// its 13-bit fields. No decoder shows such a picture, where a header that cannot be read may only have been damaged.
bool HasEmptyPictureSize(FrameProbeType type, std::span<const uint8_t> frame);

// Whether a JPEG picture runs from its start marker through a scan to its end marker: one that was cut short does not.
// Bytes after the end marker are allowed.
bool IsWholeJpeg(std::span<const uint8_t> picture);

} // namespace korvane
