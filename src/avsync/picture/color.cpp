/*
 * Converts a colour, given as a ColorRef or an overlay value, into what each picture format
 * stores. Color_ForFormat is the widest entry: it takes indexed YUY2 colours straight from the
 * table and sends the rest through Color_OfOverlay and Color_ToPixel.
 */
#include "avsync/picture/color.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr uint32_t kExplicitColor = 0x80000000;

// YUY2 has its own values, because the full-range primaries stand out better than their studio-range conversions.
struct IndexedColor {
    ColorRef color;
    uint32_t yuy2;
};
constexpr IndexedColor kIndexedColors[] = {
    {0x0000FF, 0xFF4C544C}, {0x00FF00, 0x15952B95}, {0xFF0000, 0x6B24FF24}, {0x808080, 0x80838083}};

const IndexedColor& Indexed(uint32_t index)
{
    // An index past the table gives its last entry, so 7 yields grey.
    return kIndexedColors[std::min<size_t>(index, std::size(kIndexedColors) - 1)];
}

struct Channels {
    // Signed channels let the negative weights below work without wrapping.
    explicit Channels(ColorRef color) : red(color & 0xFF), green(color >> 8 & 0xFF), blue(color >> 16 & 0xFF) {}
    int red, green, blue;
};

} // namespace

uint32_t Color_ToPackedYCbCr(ColorRef color)
{
    const auto [red, green, blue] = Channels{color};
    // White gives (56100 + 128 >> 8) + 16 = 235, black 16.
    const int y = ((66 * red + 129 * green + 25 * blue + 128) >> 8) + 16;
    const int cb = ((112 * blue - 74 * green - 38 * red + 128) >> 8) + 128;
    const int cr = ((112 * red - 94 * green - 18 * blue + 128) >> 8) + 128;
    return y << 16 | cb << 8 | cr;
}

uint32_t Color_ToYUY2(ColorRef color)
{
    const auto [red, green, blue] = Channels{color};
    const uint32_t y = (257 * red + 504 * green + 98 * blue + 16000) / 1000;
    // Adding 128000 before dividing keeps the sum positive: the lowest, 16055, gives 16.
    const uint32_t u = (439 * blue - 148 * red - 291 * green + 128000) / 1000;
    const uint32_t v = (439 * red - 368 * green - 71 * blue + 128000) / 1000;
    return y | u << 8 | y << 16 | v << 24;
}

uint32_t Color_ToPixel(ColorRef color, PictureFormat format)
{
    switch (format) {
    case PictureFormat::Yuy2: return Color_ToYUY2(color);
    case PictureFormat::Yv12: return Color_ToPackedYCbCr(color);
    // The packers expect red on top, hence the swap.
    case PictureFormat::Rgb555: return Color_ToRGB555(Color_SwapRedBlue(color));
    case PictureFormat::Rgb565: return Color_ToRGB565(Color_SwapRedBlue(color));
    case PictureFormat::Swapped24:
    case PictureFormat::Swapped32: return color;
    default: return Color_SwapRedBlue(color);
    }
}

ColorRef Color_OfOverlay(uint32_t overlayColor)
{
    return overlayColor & kExplicitColor ? overlayColor & 0xFFFFFF : Indexed(overlayColor).color;
}

uint32_t Color_ForFormat(uint32_t overlayColor, PictureFormat format)
{
    // Index 0 gives 0xFF4C544C, while the same red given explicitly, 0x800000FF, is computed as
    // 0xEF515A51.
    if (format == PictureFormat::Yuy2 && !(overlayColor & kExplicitColor))
        return Indexed(overlayColor).yuy2;
    return Color_ToPixel(Color_OfOverlay(overlayColor), format);
}

} // namespace korvane
