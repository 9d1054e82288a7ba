// libFuzzer target for the drawing layer: the input becomes a few drawing calls with any parameters (each
// either a small number near the surfaces or any int at all) on small memory DCs, a second DC and the
// destination itself as the source, and small pictures of the input's bytes for DrawDib and SetDIBits.
#include "fuzz_budget.h"
#include "gdi.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Input {
    const uint8_t* p;
    size_t left;
    uint8_t byte() { return left ? (--left, *p++) : 0; }
    // Half the time a number around the surfaces (-32 to 95), else any int.
    int value()
    {
        const uint8_t b = byte();
        if (!(b & 0x80))
            return int(b) - 32;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return int(v);
    }
    void bytes(uint8_t* to, size_t n)
    {
        const size_t taken = std::min(n, left);
        std::memcpy(to, p, taken);
        std::memset(to + taken, 0, n - taken);
        p += taken, left -= taken;
    }
};

// Text and lines go through Qt, which wants its application object.
void StartQt()
{
    static std::unique_ptr<QGuiApplication> app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "ui_draw_fuzz";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
}

// A memory DC over a bitmap of at most 24 x 24 pixels: a device bitmap or a DIB section of either row order.
struct Surface {
    CDC dc;
    CBitmap bitmap;
    explicit Surface(Input& in)
    {
        const uint8_t shape = in.byte();
        const int w = in.byte() % 24 + 1, h = in.byte() % 24 + 1;
        dc.CreateCompatibleDC(nullptr);
        if (shape & 1) {
            BITMAPINFO info{};
            info.bmiHeader =
                BITMAPINFOHEADER{40, w, shape & 2 ? h : -h, 1, WORD(shape & 4 ? 32 : 24), BI_RGB, 0, 0, 0, 0, 0};
            bitmap.Attach(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0));
        } else {
            bitmap.CreateCompatibleBitmap(&dc, w, h);
        }
        dc.SelectObject(&bitmap);
    }
};

// A picture of at most 16 x 16 pixels of the input's bytes, in a DIB layout: 24 or 32 bits, either row
// order, or YUV 4:2:0.
struct Picture {
    BITMAPINFOHEADER header{};
    std::vector<uint8_t> bits;
    explicit Picture(Input& in)
    {
        const uint8_t shape = in.byte();
        const int w = in.byte() % 16 + 1, h = in.byte() % 16 + 1;
        if (shape & 1) {
            header = BITMAPINFOHEADER{40, w, -h, 1, 12, 0x30323449, 0, 0, 0, 0, 0};
            bits.resize(size_t(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2));
        } else {
            const WORD bpp = shape & 2 ? 32 : 24;
            header = BITMAPINFOHEADER{40, w, shape & 4 ? h : -h, 1, bpp, BI_RGB, 0, 0, 0, 0, 0};
            bits.resize(size_t((w * bpp + 31) / 32 * 4) * h);
        }
        in.bytes(bits.data(), bits.size());
    }
};

RECT AnyRect(Input& in) { return RECT{in.value(), in.value(), in.value(), in.value()}; }

void Draw(Input& in, CDC& dc, CDC& other, HDRAWDIB dd)
{
    CDC& source = in.byte() & 1 ? dc : other;
    const int x = in.value(), y = in.value(), w = in.value(), h = in.value();
    const COLORREF colour = RGB(in.byte(), in.byte(), in.byte());
    switch (in.byte() % 14) {
    case 0:
        dc.FillSolidRect(x, y, w, h, colour);
        break;
    case 1: {
        const RECT r{x, y, w, h};
        dc.FillSolidRect(r, colour);
        break;
    }
    case 2:
        dc.BitBlt(x, y, w, h, &source, in.value(), in.value(), SRCCOPY);
        break;
    case 3:
        dc.StretchBlt(x, y, w, h, &source, in.value(), in.value(), in.value(), in.value(), SRCCOPY);
        break;
    case 4:
        dc.TransparentBlt(x, y, w, h, &source, in.value(), in.value(), in.value(), in.value(), colour);
        break;
    case 5:
        dc.AlphaBlend(x, y, w, h, &source, in.value(), in.value(), in.value(), in.value(),
                      BLENDFUNCTION{AC_SRC_OVER, 0, in.byte(), 0});
        break;
    case 6: {
        Picture picture(in);
        DrawDibDraw(dd, dc, x, y, w, h, &picture.header, picture.bits.data(), in.value(), in.value(), in.value(),
                    in.value(), DDF_HALFTONE);
        break;
    }
    case 7: {
        // Any rows of a DIB of any height; the bits hold as many rows as are written.
        Picture picture(in);
        if (picture.header.biCompression != BI_RGB)
            break;
        picture.header.biHeight = y;
        const UINT lines =
            std::min<UINT>(UINT(h) % 32, UINT(picture.bits.size() /
                                              ((picture.header.biWidth * picture.header.biBitCount + 31) / 32 * 4)));
        BITMAPINFO info{};
        info.bmiHeader = picture.header;
        SetDIBits(dc, *dc.GetCurrentBitmap(), UINT(x), lines, picture.bits.data(), &info, DIB_RGB_COLORS);
        break;
    }
    case 8:
        dc.SetPixel(x, y, colour);
        dc.GetPixel(w, h);
        break;
    case 9: {
        CPen pen(in.byte() % 2 ? PS_SOLID : PS_NULL, in.byte() % 4, colour);
        CPen* old = dc.SelectObject(&pen);
        const POINT points[3] = {{x, y}, {w, h}, {in.value(), in.value()}};
        dc.Polyline(points, 3);
        dc.SelectObject(old);
        break;
    }
    case 10: {
        RECT r = AnyRect(in);
        dc.DrawFocusRect(&r);
        break;
    }
    case 11: {
        RECT r = AnyRect(in);
        dc.DrawEdge(&r, in.byte() & 0x0F, in.value());
        break;
    }
    case 12: {
        RECT r = AnyRect(in);
        dc.SetBkMode(in.byte() % 2 ? OPAQUE : TRANSPARENT);
        dc.DrawText(L"ID=7 OK", -1, &r, UINT(in.value()));
        break;
    }
    case 13: {
        // Bitmaps past the size limit are refused; small ones are made (large ones within it only cost time).
        CBitmap bitmap;
        const bool allowed = x > 0 && y > 0 && x <= ui::kMaxBitmapSide && y <= ui::kMaxBitmapSide;
        if (!allowed && bitmap.CreateCompatibleBitmap(&dc, x, y))
            __builtin_trap();
        if (allowed && int64_t{x} * y <= 4096 && !bitmap.CreateCompatibleBitmap(&dc, x, y))
            __builtin_trap();
        break;
    }
    }
}

}  // namespace

void FuzzOne(const uint8_t* data, size_t size)
{
    StartQt();
    Input in{data, size};
    Surface target(in), other(in);
    HDRAWDIB dd = DrawDibOpen();
    for (int call = 0; call < 8 && in.left > 0; ++call)
        Draw(in, target.dc, other.dc, dd);
    DrawDibClose(dd);
}
