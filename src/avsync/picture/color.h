// Single colours in the pixel formats of the display.
#pragma once

#include "avsync/picture/picture.h"

namespace korvane {

// 0x00BBGGRR, as Windows has it.
using ColorRef = uint32_t;

// Between COLORREF and 0x00RRGGBB, either way.
constexpr uint32_t Color_SwapRedBlue(uint32_t color)
{
    return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
}

// From 0x00RRGGBB.
constexpr uint32_t Color_ToRGB565(uint32_t rgb)
{
    return (rgb >> 8 & 0xF800) | (rgb >> 5 & 0x07E0) | (rgb >> 3 & 0x1F);
}

constexpr uint32_t Color_ToRGB555(uint32_t rgb)
{
    return (rgb >> 9 & 0x7C00) | (rgb >> 6 & 0x03E0) | (rgb >> 3 & 0x1F);
}

// Y << 16 | Cb << 8 | Cr.
uint32_t Color_ToPackedYCbCr(ColorRef color);

// A pair of pixels: the bytes Y, U, Y, V from the lowest up.
uint32_t Color_ToYUY2(ColorRef color);

// The value that a picture of `format` stores for the colour; for Yv12, packed YCbCr.
uint32_t Color_ToPixel(ColorRef color, PictureFormat format);

// An overlay colour is an index (red, green, blue, then grey), or a COLORREF with the top bit set.
ColorRef Color_OfOverlay(uint32_t overlayColor);
uint32_t Color_ForFormat(uint32_t overlayColor, PictureFormat format);

} // namespace korvane
