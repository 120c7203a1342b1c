/*
 * Brings windows and image files into one form, packed RGB rows, so that tests can compare them by
 * pixel, colour count or mean difference. Files pass through ffmpeg and ImageMagick's convert by
 * way of PPM files with fixed names in the current folder, so tests that run at the same time need
 * separate folders.
 */
#include "support/host/picture.h"

#include "com/gdi.h"
#include "com/window.h"
#include "foundation/base/text.h"
#include "support/process.h"

#include <cstdio>
#include <stdexcept>

namespace korvane::test {

Picture Picture::OfWindow(HWND window)
{
    const SIZE size = com::ClientSize(window);
    POINT corner{};
    ClientToScreen(window, &corner);
    // The negative height puts the top row first, and 32 bits a pixel leave no padding between
    // rows, so the loop below can walk the bits in one run.
    const BITMAPINFO format{{sizeof(BITMAPINFOHEADER), size.cx, -size.cy, 1, 32}};
    void* bits = nullptr;
    const WindowDc screen{nullptr};
    const GdiObject<HBITMAP> bitmap{CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0)};
    if (!bitmap)
        throw std::runtime_error{"there is no window to grab"};
    const HDC memory = CreateCompatibleDC(screen);
    SelectObject(memory, bitmap.get());
    // Copies from the screen, so a window lying over this one shows up in the picture.
    BitBlt(memory, 0, 0, size.cx, size.cy, screen, corner.x, corner.y, SRCCOPY);
    DeleteDC(memory);
    // GDI may batch its drawing; the bits are complete only after this flush.
    GdiFlush();

    Picture picture{size.cx, size.cy, Bytes(3 * size.cx * size.cy)};
    uint8_t* out = picture.rgb.data();
    for (const RGBQUAD& pixel : std::span{static_cast<const RGBQUAD*>(bits), picture.rgb.size() / 3}) {
        *out++ = pixel.rgbRed;
        *out++ = pixel.rgbGreen;
        *out++ = pixel.rgbBlue;
    }
    return picture;
}

Picture Picture::OfFile(const std::string& path)
{
    Output("ffmpeg -v error -y -i " + Quoted(path) + " -frames:v 1 -pix_fmt rgb24 picture-read.ppm");
    const std::string file = ReadText("picture-read.ppm");
    Picture picture;
    if (std::sscanf(file.c_str(), "P6 %d %d", &picture.width, &picture.height) != 2)
        throw std::runtime_error{"no picture in " + path};
    // Counted from the end, the pixels need no header length: 320 x 240 takes the last 230400
    // bytes.
    picture.rgb.assign(file.end() - 3 * picture.width * picture.height, file.end());
    return picture;
}

COLORREF Picture::At(int x, int y) const
{
    if (x < 0 || x >= width || y < 0 || y >= height)
        throw std::out_of_range{Format("(%d, %d) is outside the picture", x, y)};
    const uint8_t* pixel = &rgb[3 * (y * width + x)];
    return RGB(pixel[0], pixel[1], pixel[2]);
}

Picture Picture::Cropped(const RECT& area) const
{
    // Called only for their exceptions. Right and bottom are exclusive, hence the - 1.
    At(area.left, area.top);
    At(area.right - 1, area.bottom - 1);
    Picture part{area.right - area.left, area.bottom - area.top};
    for (int y = area.top; y < area.bottom; ++y) {
        const auto row = rgb.begin() + 3 * (y * width + area.left);
        part.rgb.insert(part.rgb.end(), row, row + 3 * part.width);
    }
    return part;
}

size_t Picture::CountOf(COLORREF color, int tolerance) const
{
    size_t count = 0;
    for (size_t at = 0; at < rgb.size(); at += 3)
        count += SameColor(RGB(rgb[at], rgb[at + 1], rgb[at + 2]), color, tolerance);
    return count;
}

double Picture::DifferenceFrom(const Picture& other) const
{
    uint64_t sum = 0;
    const uint8_t* own = rgb.data();
    for (int y = 0; y < height; ++y) {
        // Nearest pixel, without blending: at height 240 against 480, row 100 is compared with row
        // 200.
        const uint8_t* row = &other.rgb.at(3 * (y * other.height / height) * other.width);
        for (int x = 0; x < width; ++x) {
            for (int channel = 0; channel < 3; ++channel)
                sum += std::abs(*own++ - row[3 * (x * other.width / width) + channel]);
        }
    }
    return static_cast<double>(sum) / rgb.size();
}

void Picture::SavePng(const std::string& path) const
{
    WriteText("picture-saved.ppm", Format("P6 %d %d 255\n", width, height).append(rgb.begin(), rgb.end()));
    Output("convert picture-saved.ppm " + Quoted(path));
}

bool SameColor(COLORREF a, COLORREF b, int tolerance)
{
    // Each channel must fit by itself, limit included: with tolerance 32, 200 matches 232 but not
    // 233.
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

} // namespace korvane::test
