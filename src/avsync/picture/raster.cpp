/*
 * Fills, outlines, copies and converts pixels with plain loops over rows. The area is first cut
 * down to what the pictures hold; rows are then reached through PixelBuffer::Row or Planes(),
 * which hide bottom-up storage and the order of the chroma planes. Packed pixel values are written
 * lowest byte first, while FillPlanes splits one value between the planes. Picture_DrawFrame is
 * four calls of Picture_Fill.
 */
#include "avsync/picture/raster.h"

#include <bit>
#include <cstring>

namespace korvane {
namespace {

constexpr int kEdgePadding = 4;

Rect Bounds(const PixelBuffer& picture)
{
    return {0, 0, picture.width, picture.height};
}

ColorRef ColorAt(const PixelBuffer& picture, int x, int y)
{
    const uint8_t* pixel = picture.Row(y) + x * BytesPerPixel(picture.format);
    // Red ends up in the lowest byte: stored bytes 1, 2, 3 for blue, green, red become 0x010203.
    return pixel[0] << 16 | pixel[1] << 8 | pixel[2];
}

void FillPlanes(const YuvPicture& target, const Rect& rect, uint32_t packedYCbCr)
{
    // The value holds Y in bits 16 to 23, Cb in bits 8 to 15 and Cr in the lowest byte.
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        // A chroma sample covers 2 by 2 pixels, so the edges round outwards: left 3 and right 5
        // touch chroma columns 1 and 2.
        const Rect part{rect.left >> shift, rect.top >> shift, (rect.right + shift) >> shift,
                        (rect.bottom + shift) >> shift};
        for (int y = part.top; y < part.bottom; ++y)
            std::memset(target.Row(plane, y) + part.left, packedYCbCr >> (16 - 8 * plane) & 0xFF, part.Width());
    }
}

} // namespace

void Picture_Fill(const PixelBuffer& target, const Rect& rect, uint32_t pixel)
{
    const Rect inside = rect.Within(Bounds(target));
    if (IsPlanar(target.format))
        return FillPlanes(target.Planes(), inside, pixel);

    // A YUY2 value is four bytes for two pixels, and both edges round down to a pair: left 3 and
    // right 7 fill pixels 2 to 5.
    const int pixelsPerValue = target.format == PictureFormat::Yuy2 ? 2 : 1;
    const int valueBytes = pixelsPerValue * BytesPerPixel(target.format);
    for (int y = inside.top; y < inside.bottom; ++y) {
        for (int i = inside.left / pixelsPerValue; i < inside.right / pixelsPerValue; ++i)
            std::memcpy(target.Row(y) + i * valueBytes, &pixel, valueBytes);
    }
}

void Picture_DrawFrame(const PixelBuffer& target, const Rect& rect, uint32_t pixel)
{
    const bool planar = IsPlanar(target.format);
    const int thickness = planar ? 1 : 2;
    const bool sharedChroma = planar || target.format == PictureFormat::Yuy2;
    // Pixels that share chroma come in pairs, so the sides move to whole pairs: left 5 and width 9
    // become columns 4 to 11.
    const Rect frame = sharedChroma ? Rect::At(rect.left & ~1, rect.top, {rect.Width() & ~1, rect.Height()}) : rect;
    const Rect sides[] = {{frame.left, frame.top, frame.right, frame.top + thickness},
                          {frame.left, frame.bottom - thickness, frame.right, frame.bottom},
                          {frame.left, frame.top, frame.left + thickness, frame.bottom},
                          {frame.right - thickness, frame.top, frame.right, frame.bottom}};
    // Clipping to the frame keeps a side from crossing the opposite edge when the frame is thinner
    // than the line.
    for (const Rect& side : sides)
        Picture_Fill(target, side.Within(frame), pixel);
}

void Picture_Copy(const PixelBuffer& source, const PixelBuffer& target)
{
    const Size size = Bounds(source).Within(Bounds(target)).Extent();
    if (!IsPlanar(source.format)) {
        for (int y = 0; y < size.height; ++y)
            std::memcpy(target.Row(y), source.Row(y), size.width * BytesPerPixel(source.format));
        return;
    }
    const YuvPicture from = source.Planes();
    const YuvPicture to = target.Planes();
    for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < PlaneHeight(from.format, plane, size.height); ++y)
            std::memcpy(to.Row(plane, y), from.Row(plane, y), PlaneWidth(from.format, plane, size.width));
    }
}

void Picture_PadEdges(const PixelBuffer& target, Size picture)
{
    const YuvPicture planes = target.Planes();
    for (int plane = 0; plane < 3; ++plane) {
        const Size room{PlaneWidth(planes.format, plane, target.width),
                        PlaneHeight(planes.format, plane, target.height)};
        const int width = std::min(PlaneWidth(planes.format, plane, picture.width), room.width);
        const int height = std::min(PlaneHeight(planes.format, plane, picture.height), room.height);
        // An empty plane has no last column or row to repeat.
        if (width <= 0 || height <= 0)
            return;
        const int padding = std::min(kEdgePadding, room.width - width);
        for (int y = 0; y < height; ++y)
            std::memset(planes.Row(plane, y) + width, planes.Row(plane, y)[width - 1], padding);
        // Runs after the right edge is filled, so that copying width + padding fills the corner
        // too.
        for (int y = height; y < std::min(height + kEdgePadding, room.height); ++y)
            std::memcpy(planes.Row(plane, y), planes.Row(plane, height - 1), width + padding);
    }
}

void Picture_ConvertRgbBlock(const PixelBuffer& source, const PixelBuffer& target, const Rect& block,
                             std::optional<ColorRef> key)
{
    const Rect inside = block.Within(Bounds(source)).Within(Bounds(target));
    const int pixelBytes = BytesPerPixel(target.format);
    for (int y = inside.top; y < inside.bottom; ++y) {
        for (int x = inside.left; x < inside.right; ++x) {
            const ColorRef color = ColorAt(source, x, y);
            const uint32_t pixel = Color_ToPixel(color, target.format);
            // Without a key the comparison holds for every colour, so every pixel is written. The
            // key is compared before conversion, while the colour still has all 24 bits.
            if (color != key)
                std::memcpy(target.Row(y) + x * pixelBytes, &pixel, pixelBytes);
        }
    }
}

void Picture_RgbToYuv(const PixelBuffer& source, const PixelBuffer& target)
{
    const Rect common = Bounds(source).Within(Bounds(target));
    const Size size{common.Width() & ~1, common.Height() & ~1};
    const bool planar = IsPlanar(target.format);
    const YuvPicture planes = planar ? target.Planes() : YuvPicture{};
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const auto [luma, cb, again, cr] =
                std::bit_cast<std::array<uint8_t, 4>>(Color_ToYUY2(ColorAt(source, x, y)));
            if (!planar) {
                target.Row(y)[2 * x] = luma;
                // Cb comes from the left pixel of a pair and Cr from the right: x = 6 writes bytes
                // 12 and 13, x = 7 bytes 14 and 15.
                target.Row(y)[2 * x + 1] = x % 2 ? cr : cb;
                continue;
            }
            planes.Row(0, y)[x] = luma;
            // The top left pixel of each 2 by 2 block gives the chroma; nothing is averaged.
            if (x % 2 == 0 && y % 2 == 0) {
                planes.Row(1, y / 2)[x / 2] = cb;
                planes.Row(2, y / 2)[x / 2] = cr;
            }
        }
    }
}

} // namespace korvane
