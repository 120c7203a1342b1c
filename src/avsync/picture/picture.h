// The vocabulary of pictures: pixel formats, and views of pixels that somebody else owns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvane {

enum class EAvSyncPictureFormat : uint32_t {
    None = 0,
    Yuv420 = 1, // planes Y, U, V
    Yuv422 = 2,
    Yuy2 = 3, // bytes Y0 U Y1 V
    Rgb555 = 5,
    Rgb565 = 6,
    Rgb24 = 7,    // bytes blue, green, red
    Rgb24Dib = 8, // the same, bottom row first
    Rgb32 = 9,
    Yuv444 = 11,
    Swapped555 = 12, // red and blue exchanged
    Swapped565 = 13,
    Swapped24 = 14,
    Swapped32 = 15,
    Yv12 = 16, // planes Y, V, U
};
using PictureFormat = EAvSyncPictureFormat;

constexpr bool IsPlanar(PictureFormat format)
{
    using enum EAvSyncPictureFormat;
    return format == Yuv420 || format == Yuv422 || format == Yuv444 || format == Yv12;
}

// Of a planar format: in its luma plane.
constexpr int BytesPerPixel(PictureFormat format)
{
    using enum EAvSyncPictureFormat;
    if (IsPlanar(format))
        return 1;
    if (format == Rgb24 || format == Rgb24Dib || format == Swapped24)
        return 3;
    return format == Rgb32 || format == Swapped32 ? 4 : 2;
}

// The width, or pitch, of plane 0, 1 or 2 of a planar picture.
constexpr int PlaneWidth(PictureFormat format, int plane, int lumaWidth)
{
    return plane == 0 || format == PictureFormat::Yuv444 ? lumaWidth : lumaWidth / 2;
}

constexpr int PlaneHeight(PictureFormat format, int plane, int lumaHeight)
{
    return plane == 0 || format == PictureFormat::Yuv444 || format == PictureFormat::Yuv422 ? lumaHeight
                                                                                            : lumaHeight / 2;
}

// Windows bitmaps pad their rows to four bytes.
constexpr int DibPitch(int width, int bitsPerPixel)
{
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// Planar YUV whose planes may lie anywhere. Width and height are even.
struct YuvPicture {
    PictureFormat format = PictureFormat::Yuv420; // Yuv420, Yuv422 or Yuv444
    int width = 0;
    int height = 0;
    int pitch = 0; // of the luma plane
    std::array<uint8_t*, 3> planes{};

    uint8_t* Row(int plane, int y) const { return planes[plane] + ptrdiff_t{y} * PlaneWidth(format, plane, pitch); }

    // The part that begins at an even position.
    YuvPicture Crop(int x, int y, int cropWidth, int cropHeight) const
    {
        YuvPicture part{format, cropWidth, cropHeight, pitch};
        for (int plane = 0; plane < 3; ++plane)
            part.planes[plane] = Row(plane, PlaneHeight(format, plane, y)) + PlaneWidth(format, plane, x);
        return part;
    }
};

// Pixels in one block, such as a locked surface. The planes of a planar format follow each other.
struct PixelBuffer {
    PictureFormat format = PictureFormat::None;
    int width = 0;
    int height = 0;
    int pitch = 0; // in bytes
    uint8_t* data = nullptr;

    // Rows without padding, except as a bitmap needs it.
    static PixelBuffer Packed(PictureFormat format, int width, int height, uint8_t* data = nullptr)
    {
        const int pitch = format == PictureFormat::Rgb24Dib ? DibPitch(width, 24) : width * BytesPerPixel(format);
        return {format, width, height, pitch, data};
    }

    size_t PlaneBytes(int plane) const
    {
        return static_cast<size_t>(PlaneWidth(format, plane, pitch)) * PlaneHeight(format, plane, height);
    }
    size_t Bytes() const { return PlaneBytes(0) + (IsPlanar(format) ? 2 * PlaneBytes(1) : 0); }

    // Counted from the top, whichever way the rows are stored.
    uint8_t* Row(int y) const
    {
        return data + ptrdiff_t{format == PictureFormat::Rgb24Dib ? height - 1 - y : y} * pitch;
    }

    // A planar buffer's planes, in the order Y, U, V.
    YuvPicture Planes() const
    {
        uint8_t* second = data + PlaneBytes(0);
        uint8_t* third = second + PlaneBytes(1);
        if (format == PictureFormat::Yv12)
            return {PictureFormat::Yuv420, width, height, pitch, {data, third, second}};
        return {format, width, height, pitch, {data, second, third}};
    }
};

} // namespace korvane
