/*
 * Carries out one picture request at a time. ImgProcess_OneFrame wraps the record's pointers in
 * views and passes them to a plane copy, a line doubler or a conversion. A conversion ends in a
 * plane copy when the target is 4:2:0 or has the source's format, else in the YUY2 packer or in an
 * RGB kernel chosen by format and processor. No state passes between calls, and
 * ImgProcess_OneFrame does not read its handle.
 */
#include "avsync/picture/img_process.h"

#include "avsync/picture/rgb_kernels.h"
#include "foundation/cpu/cpu_detect.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace korvane {
namespace {

using enum EAvSyncPictureFormat;

// Leaves out the top byte: 0x02000003 matches 0x01000003, but 0x01000004 does not.
constexpr uint32_t kVersionMask = 0xFFFFFF;

// Copies, keeping only the chroma samples that the target's format has room for.
void CopyPlanes(const YuvPicture& source, const YuvPicture& target)
{
    for (int plane = 0; plane < 3; ++plane) {
        const int width = PlaneWidth(target.format, plane, source.width);
        const int rows = PlaneHeight(target.format, plane, source.height);
        // From 4:4:4 to 4:2:0, chroma keeps samples 0, 2, 4 of rows 0, 2, 4, with no averaging.
        // From 4:2:2 it keeps whole rows and skips every second one.
        const bool everySample = PlaneWidth(source.format, plane, source.width) == width;
        const int rowStep = PlaneHeight(source.format, plane, source.height) == rows ? 1 : 2;
        for (int y = 0; y < rows; ++y) {
            const uint8_t* from = source.Row(plane, y * rowStep);
            uint8_t* to = target.Row(plane, y);
            if (everySample) {
                std::memmove(to, from, width);
                continue;
            }
            for (int x = 0; x < width; ++x)
                to[x] = from[2 * x];
        }
    }
}

// Works from the bottom up, so that the target may be the source.
void DoubleLines(const YuvPicture& source, const YuvPicture& target)
{
    for (int plane = 0; plane < 3; ++plane) {
        const int width = PlaneWidth(source.format, plane, source.width);
        const int rows = PlaneHeight(source.format, plane, source.height);
        for (int y = rows - 1; y >= 0; --y) {
            const uint8_t* above = source.Row(plane, y);
            // The last row has none below it and is averaged with itself, which repeats it.
            // Elsewhere halves round up: 10 and 13 give 24 >> 1 = 12.
            const uint8_t* below = source.Row(plane, std::min(y + 1, rows - 1));
            uint8_t* between = target.Row(plane, 2 * y + 1);
            for (int x = 0; x < width; ++x)
                between[x] = static_cast<uint8_t>((above[x] + below[x] + 1) >> 1);
            // Must follow the average: in place, the copy of row 1 lands on row 2, which that
            // average reads. Row 0 is copied onto itself, which memmove allows.
            std::memmove(target.Row(plane, 2 * y), above, width);
        }
    }
}

void PackYuy2(const YuvPicture& source, uint8_t* target, ptrdiff_t pitch)
{
    const int width = source.width;
    const int chromaStep = source.format == Yuv444 ? 2 : 1;
    const bool sse2 = chromaStep == 1 && CpuDetect_GetFeatures().sse2;
    for (int y = 0; y < source.height; ++y) {
        const uint8_t* luma = source.Row(0, y);
        const uint8_t* cb = source.Row(1, PlaneHeight(source.format, 1, y));
        const uint8_t* cr = source.Row(2, PlaneHeight(source.format, 2, y));
        uint8_t* out = target + y * pitch;
        int x = 0;
        for (; sse2 && x + 16 <= width; x += 16) {
            const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x));
            const __m128i chroma = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2)),
                                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2)));
            // Chroma already alternates U and V, so weaving it with luma gives Y0 U Y1 V; 16
            // pixels fill 32 bytes.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(samples, chroma));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16), _mm_unpackhi_epi8(samples, chroma));
        }
        for (; x + 1 < width; x += 2) {
            // For 4:4:4 the index x / 2 * 2 takes the left pixel's chroma and drops the right
            // one's.
            const uint8_t pair[] = {luma[x], cb[x / 2 * chromaStep], luma[x + 1], cr[x / 2 * chromaStep]};
            std::memcpy(out + 2 * x, pair, sizeof pair);
        }
    }
}

Result Convert(const YuvPicture& source, const TImgProcessFrame& frame)
{
    YuvPicture planes{frame.output, frame.width, frame.height, frame.targetPitch, frame.target};
    if (frame.output == Yv12 && source.format == Yuv420) {
        planes.format = Yuv420;
        // The record lists the planes as Y, V, U, while CopyPlanes pairs them as Y, U, V.
        std::swap(planes.planes[1], planes.planes[2]);
    }
    if (planes.format == Yuv420 || planes.format == source.format) {
        CopyPlanes(source, planes);
        return kOk;
    }

    const ptrdiff_t pitch = ptrdiff_t{frame.targetPitch} * BytesPerPixel(frame.output);
    if (frame.output == Yuy2) {
        PackYuy2(source, frame.target[0], pitch);
        return kOk;
    }
    const RgbKernel kernel = FindRgbKernel(source.format, frame.output, BestRgbKernelSet(CpuDetect_GetFeatures()));
    if (!kernel)
        return kFailed;
    // The picture's top row goes to the last row in memory, and the negative pitch walks back to
    // the first.
    if (frame.output == Rgb24Dib)
        kernel(source, frame.target[0] + (frame.height - 1) * pitch, -pitch);
    else
        kernel(source, frame.target[0], pitch);
    return kOk;
}

} // namespace

Result ImgProcess_Initial(HImgProcess* handle, const ImgProcessInitOptions* options)
{
    // Only its address is used, as a handle that is not null and needs no allocation.
    static char sharedContext;
    if (!handle || !options || (options->version & kVersionMask) != (kImgProcessVersion & kVersionMask))
        return kFailed;
    *handle = &sharedContext;
    return kOk;
}

Result ImgProcess_Release(HImgProcess* handle)
{
    if (handle)
        *handle = nullptr;
    return kOk;
}

Result ImgProcess_OneFrame(HImgProcess, const TImgProcessFrame* frame)
{
    if (!frame || (frame->input != Yuv420 && frame->input != Yuv422 && frame->input != Yuv444))
        return kFailed;
    const YuvPicture source{frame->input, frame->width, frame->height, frame->sourcePitch, frame->source};
    // Line doubling and plane copies keep the source's format, whatever output the record names.
    const YuvPicture alike{frame->input, frame->width, frame->height, frame->targetPitch, frame->target};
    switch (frame->operation) {
    case ImgProcessOperation::DoubleLines: DoubleLines(source, alike); return kOk;
    case ImgProcessOperation::CopyPlanes: CopyPlanes(source, alike); return kOk;
    case ImgProcessOperation::Convert: return Convert(source, *frame);
    }
    return kFailed;
}

} // namespace korvane
