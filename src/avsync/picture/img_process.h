// The built-in picture operations: colour conversion, plane copies and line doubling. ImgProcessIpp.dll takes the same
// calls and records, which fixes their layout. The built-in operations keep no state, so any thread may run them.
#pragma once

#include "avsync/picture/picture.h"
#include "foundation/base/result.h"

namespace korvane {

using HImgProcess = void*;

inline constexpr uint32_t kImgProcessVersion = 0x01000003;

struct ImgProcessInitOptions {
    uint32_t version = kImgProcessVersion;
    uint32_t reserved = 0;
    void* memory = nullptr; // room for a library's context, or null to allocate
};

enum class ImgProcessOperation : uint32_t { DoubleLines = 1, CopyPlanes = 5, Convert = 7 };

struct TImgProcessFrame {
    ImgProcessOperation operation = ImgProcessOperation::Convert;
    int32_t sourcePitch = 0;
    int32_t width = 0; // even, like the height of a 4:2:0 picture
    int32_t height = 0;
    int32_t targetPitch = 0; // in pixels
    int32_t targetWidth = 0;
    int32_t targetHeight = 0;
    PictureFormat input = PictureFormat::Yuv420;
    PictureFormat output = PictureFormat::Yuv420;
    std::array<uint8_t*, 3> source{};
    std::array<uint8_t*, 3> target{}; // the planes in memory order; a packed picture is the first
};
static_assert(sizeof(void*) != 4 || sizeof(TImgProcessFrame) == 15 * 4);

Result ImgProcess_Initial(HImgProcess* handle, const ImgProcessInitOptions* options);
Result ImgProcess_Release(HImgProcess* handle);

// kFailed, and the target untouched, for an operation or a pair of formats that does not exist.
Result ImgProcess_OneFrame(HImgProcess handle, const TImgProcessFrame* frame);

} // namespace korvane
