// Memory DCs and DIB pictures shared by the drawing layer's tests.
#pragma once

#include <cstdint>
#include <vector>

#include "gdi.h"

namespace testdraw {

// A memory DC with its own bitmap of the given size and depth (24 = bottom-up DIB section).
struct Surface {
    CDC dc;
    CBitmap bitmap;
    Surface(int w, int h, int bpp = 32)
    {
        dc.CreateCompatibleDC(nullptr);
        if (bpp == 24) {
            BITMAPINFO info{};
            info.bmiHeader = BITMAPINFOHEADER{40, w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
            bitmap.Attach(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0));
        } else {
            bitmap.CreateCompatibleBitmap(&dc, w, h);
        }
        dc.SelectObject(&bitmap);
    }
};

// A picture of w x h pixels in the DIB layout of the given depth and row order (positive height: bottom-up),
// each pixel's colour made of its own position, so that a copy shows where each pixel went.
struct Picture {
    BITMAPINFOHEADER header;
    std::vector<uint8_t> bits;
    bool solid;
    static constexpr COLORREF At(int x, int y) { return RGB(x * 7 & 0xFF, y * 11 & 0xFF, 77); }
    static constexpr COLORREF kSolid = RGB(200, 120, 40);
    Picture(int w, int h, LONG height, int bpp, bool solidColour)
        : header{40, w, height > 0 ? h : -h, 1, WORD(bpp), BI_RGB, 0, 0, 0, 0, 0}, solid(solidColour)
    {
        const int rowBytes = ((w * bpp + 31) / 32) * 4;
        bits.assign(size_t(rowBytes) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = bits.data() + size_t(height > 0 ? h - 1 - y : y) * rowBytes + x * (bpp / 8);
                const COLORREF c = solid ? kSolid : At(x, y);
                p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
            }
    }
};

}  // namespace testdraw
