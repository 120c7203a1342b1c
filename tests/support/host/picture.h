// Pictures from the screen and from files, to compare with each other. Failures throw.
#pragma once

#include "support/files.h"

#include <windows.h>

namespace korvane::test {

struct Picture {
    int width = 0;
    int height = 0;
    Bytes rgb; // rows from the top, three bytes a pixel

    // What the screen shows where the window's client area is.
    static Picture OfWindow(HWND window);
    // The first picture of any file that ffmpeg reads.
    static Picture OfFile(const std::string& path);

    COLORREF At(int x, int y) const;
    Picture Cropped(const RECT& area) const;
    // How many pixels are this colour, give or take `tolerance` in each channel.
    size_t CountOf(COLORREF color, int tolerance = 0) const;
    // The mean difference of a channel, 0 to 255, with the other picture scaled to this one's size.
    double DifferenceFrom(const Picture& other) const;
    void SavePng(const std::string& path) const;
};

bool SameColor(COLORREF a, COLORREF b, int tolerance = 32);

} // namespace korvane::test
