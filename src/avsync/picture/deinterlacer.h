// The built-in deinterlacer, for 8-bit planar 4:2:0 and 4:2:2. DeinterlaceIpp.dll takes the same calls and records,
// which fixes their layout. The caller owns the input and output planes; one thread at a time may use a handle.
// Every failure is kFailed.
#pragma once

#include "avsync/picture/picture.h"
#include "foundation/base/result.h"

#include <cstddef>

namespace korvane {

using HDeinterlacer = void*;

inline constexpr uint32_t kDeinterlacerVersion = 0x04000002;

enum class FieldLayout : uint32_t { Interleaved = 1, Separate = 2 };
enum class FieldPairing : uint32_t { WithPrevious = 1, SamePicture = 2 };
enum class DeinterlaceMethod : uint32_t { Weave = 1, Blend = 2, Interpolate = 3, MotionAdaptive = 4 };

struct TDeinterlacerInitOptions {
    uint32_t version = kDeinterlacerVersion;
    int32_t inputStride = 0;
    int32_t outputStride = 0;
    int32_t width = 0;
    int32_t height = 0; // of the whole frame; every plane has an even number of lines
    uint32_t fieldOrder = 1;
    FieldLayout layout = FieldLayout::Interleaved;
    PictureFormat inputFormat = PictureFormat::Yuv420;
    PictureFormat outputFormat = PictureFormat::Yuv420;
    FieldPairing pairing = FieldPairing::WithPrevious;
    uint32_t reserved[6] = {};
    std::array<uint8_t*, 3> output{};
    void* memory = nullptr; // room for a library's state, or null to allocate
};
static_assert(sizeof(void*) != 4 || sizeof(TDeinterlacerInitOptions) == 20 * 4);

enum class DeinterlacerOptionId : uint32_t {
    FirstField = 1, // planes; with interleaved fields, of the whole picture
    SecondField = 2,
    Output = 3,
    Pairing = 4,
    FieldOrder = 5,
};

// The library reads the record as {id, a, b, c}, one pointer-sized word each. Which member holds the value depends on
// `id`: the three planes for FirstField, SecondField and Output, else the pairing or the field order in `a`.
struct DeinterlacerOption {
    DeinterlacerOptionId id{};
    union {
        std::array<uint8_t*, 3> planes{};
        FieldPairing pairing;
        uint32_t fieldOrder;
    };

    static DeinterlacerOption Planes(DeinterlacerOptionId id, const std::array<uint8_t*, 3>& planes)
    {
        DeinterlacerOption option{id};
        option.planes = planes;
        return option;
    }
};
static_assert(sizeof(void*) != 4 || (sizeof(DeinterlacerOption) == 4 * 4 && offsetof(DeinterlacerOption, planes) == 4));

struct DeinterlacerFrame {
    DeinterlaceMethod method = DeinterlaceMethod::MotionAdaptive;
    uint32_t ready = 0; // out: 0 for the first picture, which serves as its own predecessor
};

Result DeInterlacer_Initial(HDeinterlacer* handle, const TDeinterlacerInitOptions* options);
Result DeInterlacer_Release(HDeinterlacer* handle);
Result DeInterlacer_SetOptions(HDeinterlacer handle, const DeinterlacerOption* option);
Result DeInterlacer_OneFrame(HDeinterlacer handle, DeinterlacerFrame* frame);

} // namespace korvane
