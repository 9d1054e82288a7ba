// Pixel rules of the drawing layer: copies, colour keys, blends, DIB row orders, text formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "gdi.h"
#include "test_surfaces.h"
#include "ui_driver.h"

namespace {

using testdraw::Picture;
using testdraw::Surface;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr COLORREF kBack = RGB(10, 20, 30);

TEST(Blits, TransparentBltLeavesKeyPixelsOfTheDestinationUntouched)
{
    Surface src(2, 1), dst(2, 1);
    src.dc.SetPixel(0, 0, kKey);
    src.dc.SetPixel(1, 0, RGB(255, 0, 254));  // one step off the key: copied
    dst.dc.FillSolidRect(0, 0, 2, 1, kBack);
    ASSERT_TRUE(dst.dc.TransparentBlt(0, 0, 2, 1, &src.dc, 0, 0, 2, 1, kKey));
    EXPECT_EQ(dst.dc.GetPixel(0, 0), kBack);
    EXPECT_EQ(dst.dc.GetPixel(1, 0), RGB(255, 0, 254));
}

TEST(Blits, StretchingPicksTheNearestSourcePixel)
{
    Surface src(2, 2), dst(4, 4);
    src.dc.SetPixel(0, 0, kRed);
    src.dc.SetPixel(1, 0, kBlue);
    src.dc.SetPixel(0, 1, kBlue);
    src.dc.SetPixel(1, 1, kRed);
    ASSERT_TRUE(dst.dc.StretchBlt(0, 0, 4, 4, &src.dc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(dst.dc.GetPixel(1, 1), kRed);
    EXPECT_EQ(dst.dc.GetPixel(2, 1), kBlue);
    EXPECT_EQ(dst.dc.GetPixel(1, 2), kBlue);
    EXPECT_EQ(dst.dc.GetPixel(3, 3), kRed);
}

TEST(Blits, AlphaBlendWithConstantAlpha)
{
    Surface src(1, 1), dst(1, 1);
    src.dc.SetPixel(0, 0, RGB(0, 0, 0));
    dst.dc.SetPixel(0, 0, RGB(200, 100, 50));
    ASSERT_TRUE(dst.dc.AlphaBlend(0, 0, 1, 1, &src.dc, 0, 0, 1, 1, BLENDFUNCTION{AC_SRC_OVER, 0, 160, 0}));
    // 95 / 255 of the destination stays.
    COLORREF c = dst.dc.GetPixel(0, 0);
    EXPECT_NEAR(GetRValue(c), 200 * 95 / 255.0, 1);
    EXPECT_NEAR(GetGValue(c), 100 * 95 / 255.0, 1);
    EXPECT_NEAR(GetBValue(c), 50 * 95 / 255.0, 1);
}

TEST(Blits, AlphaBlendWithABadRectangleFailsWhole)
{
    Surface src(4, 4), dst(4, 4);
    dst.dc.FillSolidRect(0, 0, 4, 4, kBack);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 128, 0};
    EXPECT_FALSE(dst.dc.AlphaBlend(0, 0, 4, 4, &src.dc, 1, 0, 4, 4, blend));   // source reaches past its right edge
    EXPECT_FALSE(dst.dc.AlphaBlend(0, 0, -1, 4, &src.dc, 0, 0, 4, 4, blend));  // negative size
    EXPECT_EQ(dst.dc.GetPixel(0, 0), kBack);
}

TEST(Blits, ASurfaceDrawnByAWorkerIsNeverCopiedHalfDrawn)
{
    Surface shared(64, 64, 24), copy(64, 64);
    std::atomic<bool> stop{false};
    std::thread painter([&] {
        for (int i = 0; !stop; ++i)
            shared.dc.FillSolidRect(0, 0, 64, 64, i % 2 ? kRed : kBlue);
    });
    for (int round = 0; round < 300; ++round) {
        copy.dc.BitBlt(0, 0, 64, 64, &shared.dc, 0, 0, SRCCOPY);
        COLORREF first = copy.dc.GetPixel(0, 0);
        ASSERT_EQ(copy.dc.GetPixel(63, 63), first) << "round " << round;
    }
    stop = true;
    painter.join();
}

TEST(Dib, PositiveHeightStoresRowsFromTheBottom)
{
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, 3, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP handle = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(handle, nullptr);
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.Attach(handle));
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&bitmap);
    dc.SetPixel(0, 0, RGB(1, 2, 3));  // top-left on screen
    const auto* raw = static_cast<const uint8_t*>(bits);
    const int rowBytes = 12;          // 9 bytes rounded up to 4
    EXPECT_EQ(raw[rowBytes + 0], 3);  // blue first, in the second stored row
    EXPECT_EQ(raw[rowBytes + 2], 1);
    EXPECT_EQ(raw[0], 0);  // the first stored row is the bottom one, still black
}

TEST(Dib, SetDibitsFollowsTheHeaderSignAndGetBitmapBitsReadsFromTheTop)
{
    // Two rows of one 32-bit pixel: red first, blue second.
    const uint8_t rows[] = {
        0,   0, 255, 0,  // first row: red
        255, 0, 0,   0,  // second row: blue
    };
    for (LONG height : {2, -2}) {
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.CreateBitmap(1, 2, 1, 32, nullptr));
        BITMAPINFO info{};
        info.bmiHeader = BITMAPINFOHEADER{40, 1, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        ASSERT_EQ(SetDIBits(nullptr, bitmap, 0, 2, rows, &info, DIB_RGB_COLORS), 2);
        uint8_t back[8] = {};
        ASSERT_EQ(bitmap.GetBitmapBits(sizeof back, back), 8u);
        // Bottom-up (positive height): the first row given is the bottom row, so reading from the top finds blue.
        uint8_t topBlue = height > 0 ? 255 : 0;
        EXPECT_EQ(back[0], topBlue) << "height " << height;
        EXPECT_EQ(back[2], 255 - topBlue) << "height " << height;
    }
}

TEST(Lines, PolylineHitsTheSamePixelsOnBottomUpAndTopDownSurfaces)
{
    for (int bpp : {24, 32}) {
        Surface s(10, 10, bpp);
        CPen pen(PS_SOLID, 1, kRed);
        s.dc.SelectObject(&pen);
        POINT box[5] = {{2, 3}, {7, 3}, {7, 8}, {2, 8}, {2, 3}};
        s.dc.Polyline(box, 5);
        EXPECT_EQ(s.dc.GetPixel(2, 3), kRed) << bpp;
        EXPECT_EQ(s.dc.GetPixel(7, 8), kRed) << bpp;
        EXPECT_EQ(s.dc.GetPixel(4, 3), kRed) << bpp;
        EXPECT_EQ(s.dc.GetPixel(4, 5), RGB(0, 0, 0)) << bpp;
        EXPECT_EQ(s.dc.GetPixel(4, 2), RGB(0, 0, 0)) << bpp;
    }
}

TEST(Lines, FocusRectangleDrawnTwiceVanishes)
{
    Surface s(8, 8);
    s.dc.FillSolidRect(0, 0, 8, 8, kBack);
    CRect r(1, 1, 7, 7);
    s.dc.DrawFocusRect(&r);
    EXPECT_EQ(s.dc.GetPixel(1, 1), kBack ^ 0xFFFFFF);
    EXPECT_EQ(s.dc.GetPixel(2, 1), kBack);  // dotted
    EXPECT_EQ(s.dc.GetPixel(3, 3), kBack);  // inside untouched
    s.dc.DrawFocusRect(&r);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(s.dc.GetPixel(x, y), kBack);
}

// Where the ink of a text lands inside a 200 x 60 box.
QRect InkBox(Surface& s, COLORREF back)
{
    QRect ink;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            if (s.dc.GetPixel(x, y) != back)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

TEST(Text, FormatFlagsPlaceTheText)
{
    struct Case {
        UINT format;
        bool left, hcentre, right, top, vcentre, bottom;
    } cases[] = {
        {DT_SINGLELINE | DT_VCENTER | DT_CENTER, false, true, false, false, true, false},
        {DT_SINGLELINE | DT_BOTTOM | DT_RIGHT, false, false, true, false, false, true},
        {DT_SINGLELINE | DT_LEFT, true, false, false, true, false, false},
        {DT_VCENTER | DT_CENTER, false, true, false, true, false, false},  // no DT_SINGLELINE: stays at the top
    };
    for (const Case& c : cases) {
        Surface s(200, 60);
        s.dc.FillSolidRect(0, 0, 200, 60, kBack);
        s.dc.SetBkMode(TRANSPARENT);
        s.dc.SetTextColor(RGB(255, 255, 255));
        CRect box(0, 0, 200, 60);
        s.dc.DrawText(CString(L"男性 OK"), &box, c.format);
        QRect ink = InkBox(s, kBack);
        ASSERT_FALSE(ink.isEmpty()) << c.format;
        int cx = ink.center().x(), cy = ink.center().y();
        EXPECT_EQ(c.left, ink.left() < 10) << c.format;
        EXPECT_EQ(c.hcentre, std::abs(cx - 100) < 6) << c.format;
        EXPECT_EQ(c.right, ink.right() > 190) << c.format;
        EXPECT_EQ(c.top, ink.top() < 8) << c.format;
        EXPECT_EQ(c.vcentre, std::abs(cy - 30) < 6) << c.format;
        EXPECT_EQ(c.bottom, ink.bottom() > 52) << c.format;
    }
}

TEST(Text, OpaqueModeFillsTheTextCellWithTheBackgroundColour)
{
    Surface s(200, 60);
    s.dc.FillSolidRect(0, 0, 200, 60, kBack);
    s.dc.SetBkColor(RGB(0, 0, 0));
    s.dc.SetTextColor(RGB(255, 255, 255));
    CRect box(0, 0, 200, 60);
    SIZE extent{};
    s.dc.GetTextExtentPoint32(L"ID=7", 4, &extent);
    s.dc.DrawText(CString(L"ID=7"), &box, DT_SINGLELINE);
    EXPECT_EQ(s.dc.GetPixel(extent.cx - 1, 0), RGB(0, 0, 0));
    EXPECT_EQ(s.dc.GetPixel(extent.cx + 2, 0), kBack);
    uitest::ScreenshotImage(s.bitmap.Data()->ToImage(), "gdi_text_opaque");
}

// Where a draw may write: the destination rectangle cut to the surface. Every pixel outside it keeps the
// background, every pixel inside gets the picture's; a row copy, fill or scaler that runs past a row's end, or
// a row order walked the wrong way, shows as a wrong pixel (and under the sanitizer as an overrun).
struct DrawCase {
    const char* what;
    int surfaceWidth, surfaceHeight, surfaceBpp;
    int x, y, w, h;  // destination
    int pictureWidth, pictureHeight, pictureBpp;
    LONG rowOrder;  // +1 bottom-up, -1 top-down
    int sx, sy;     // source corner; the source size is w x h unless scaled
    int sw, sh;     // 0: the same as the destination
};

void ExpectDrawnWithin(Surface& s, const DrawCase& c, bool solid)
{
    const int sw = c.sw ? c.sw : c.w, sh = c.sh ? c.sh : c.h;
    for (int y = 0; y < c.surfaceHeight; ++y)
        for (int x = 0; x < c.surfaceWidth; ++x) {
            const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
            const COLORREF want = !inside ? kBack
                                  : solid ? Picture::kSolid
                                          : Picture::At(c.sx + x - c.x, c.sy + y - c.y);
            ASSERT_EQ(s.dc.GetPixel(x, y), want)
                << c.what << " at " << x << "," << y << " (source " << sw << "x" << sh << ")";
        }
}

TEST(DrawBounds, DrawDibWritesTheClippedRectangleOnly)
{
    const DrawCase cases[] = {
        {"1:1 inside, odd sizes, bottom-up 24 into 32", 37, 23, 32, 5, 3, 13, 7, 13, 7, 24, +1, 0, 0, 0, 0},
        {"1:1 clipped on every side, top-down", 11, 9, 24, -3, -2, 17, 13, 17, 13, 24, -1, 0, 0, 0, 0},
        {"1:1 up to the right edge, 32 into a 24 DIB", 31, 5, 24, 24, 1, 7, 3, 7, 3, 32, +1, 0, 0, 0, 0},
        {"1:1 past the right and bottom edges", 30, 20, 32, 25, 15, 9, 9, 9, 9, 24, +1, 0, 0, 0, 0},
        {"1:1 part of the picture", 20, 20, 24, 6, 4, 5, 4, 11, 9, 24, +1, 3, 2, 0, 0},
        {"1:1 entirely outside", 20, 20, 24, 40, 0, 5, 4, 5, 4, 24, +1, 0, 0, 0, 0},
        {"down inside, odd sizes", 64, 48, 24, 3, 5, 33, 19, 101, 57, 24, +1, 0, 0, 101, 57},
        {"up to the right and bottom edges", 50, 40, 24, 17, 21, 33, 19, 5, 3, 24, -1, 0, 0, 5, 3},
        {"down from 24 bits into 32", 40, 30, 32, 1, 1, 37, 27, 75, 55, 24, +1, 0, 0, 75, 55},
        {"down from 32 bits into a 24 DIB", 40, 30, 24, 2, 3, 21, 13, 63, 39, 32, -1, 0, 0, 63, 39},
        {"scaled, clipped on the left and top", 30, 30, 24, -5, -7, 25, 31, 9, 11, 24, +1, 0, 0, 9, 11},
        {"scaled, clipped on the right and bottom", 30, 30, 32, 20, 22, 19, 17, 51, 47, 24, +1, 0, 0, 51, 47},
        {"720p into the measurement view's DIB", 1024, 576, 24, 0, 0, 1024, 576, 1280, 720, 24, -1, 0, 0, 1280, 720},
    };
    HDRAWDIB dd = DrawDibOpen();
    for (const DrawCase& c : cases) {
        const bool scaled = c.sw != 0;
        Picture picture(c.pictureWidth, c.pictureHeight, c.rowOrder, c.pictureBpp, scaled);
        Surface s(c.surfaceWidth, c.surfaceHeight, c.surfaceBpp);
        s.dc.FillSolidRect(0, 0, c.surfaceWidth, c.surfaceHeight, kBack);
        ASSERT_TRUE(DrawDibDraw(dd, s.dc, c.x, c.y, c.w, c.h, &picture.header, picture.bits.data(), c.sx, c.sy,
                                scaled ? c.sw : c.w, scaled ? c.sh : c.h, DDF_HALFTONE))
            << c.what;
        ExpectDrawnWithin(s, c, scaled);
    }
    DrawDibClose(dd);
}

TEST(DrawBounds, BitBltAndFillWriteTheClippedRectangleOnly)
{
    // The source is itself a picture drawn 1:1 into a DC, so its pixels carry their positions.
    const DrawCase cases[] = {
        {"inside, odd sizes, 24 into 32", 37, 23, 32, 5, 3, 13, 7, 13, 7, 24, +1, 0, 0, 0, 0},
        {"clipped on every side", 11, 9, 24, -3, -2, 17, 13, 17, 13, 32, +1, 0, 0, 0, 0},
        {"up to the right edge, 32 into 24", 31, 5, 24, 24, 1, 7, 3, 7, 3, 32, +1, 0, 0, 0, 0},
        {"part of the source, past the bottom", 20, 12, 24, 6, 9, 5, 4, 11, 9, 24, +1, 3, 2, 0, 0},
        {"the source's corner past its edge", 20, 20, 32, 2, 2, 9, 9, 11, 9, 24, +1, 6, 5, 0, 0},
    };
    for (const DrawCase& c : cases) {
        Surface source(c.pictureWidth, c.pictureHeight, c.pictureBpp);
        Picture picture(c.pictureWidth, c.pictureHeight, -1, 24, false);
        HDRAWDIB dd = DrawDibOpen();
        DrawDibDraw(dd, source.dc, 0, 0, c.pictureWidth, c.pictureHeight, &picture.header, picture.bits.data(), 0, 0,
                    c.pictureWidth, c.pictureHeight, DDF_HALFTONE);
        DrawDibClose(dd);
        Surface s(c.surfaceWidth, c.surfaceHeight, c.surfaceBpp);
        s.dc.FillSolidRect(0, 0, c.surfaceWidth, c.surfaceHeight, kBack);
        ASSERT_TRUE(s.dc.BitBlt(c.x, c.y, c.w, c.h, &source.dc, c.sx, c.sy, SRCCOPY)) << c.what;
        // What the source lacks is not copied: the rectangle is cut to the source as well.
        DrawCase copied = c;
        copied.w = std::min(c.w, c.pictureWidth - c.sx);
        copied.h = std::min(c.h, c.pictureHeight - c.sy);
        ExpectDrawnWithin(s, copied, false);

        Surface filled(c.surfaceWidth, c.surfaceHeight, c.surfaceBpp);
        filled.dc.FillSolidRect(0, 0, c.surfaceWidth, c.surfaceHeight, kBack);
        filled.dc.FillSolidRect(c.x, c.y, c.w, c.h, Picture::kSolid);
        ExpectDrawnWithin(filled, c, true);
    }
}

// A YUV 4:2:0 picture as the live decoder delivers it: red over blue (BT.601, limited range), halves of an
// even number of chroma rows, so that only rows near the middle mix the two.
struct YuvPicture {
    BITMAPINFOHEADER header;
    std::vector<uint8_t> bits;
    YuvPicture(int w, int h) : header{40, w, -h, 1, 12, 0x30323449, 0, 0, 0, 0, 0}
    {
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        bits.resize(size_t(w) * h + 2 * size_t(cw) * ch);
        uint8_t *u = bits.data() + size_t(w) * h, *v = u + size_t(cw) * ch;
        for (int y = 0; y < h; ++y)
            std::fill_n(bits.data() + size_t(y) * w, w, y < h / 2 ? 81 : 41);
        for (int y = 0; y < ch; ++y) {
            std::fill_n(u + size_t(y) * cw, cw, y < ch / 2 ? 90 : 240);
            std::fill_n(v + size_t(y) * cw, cw, y < ch / 2 ? 240 : 110);
        }
    }
};

// Area averaging in the planes may round a sample down by one, a few steps of RGB.
bool Near(COLORREF shown, COLORREF want)
{
    return std::abs(GetRValue(shown) - GetRValue(want)) <= 6 && std::abs(GetGValue(shown) - GetGValue(want)) <= 6 &&
           std::abs(GetBValue(shown) - GetBValue(want)) <= 6;
}

// YUV pictures are converted (and scaled) on their way: red stays on top, blue below, nothing is written
// outside the destination rectangle cut to the surface.
TEST(DrawDib, YuvPicturesAreConvertedTheRightWayUpIntoTheirRectangleOnly)
{
    const DrawCase cases[] = {
        {"1:1 inside, odd width, into a 24 DIB", 37, 23, 24, 5, 3, 13, 12, 13, 12, 12, -1, 0, 0, 0, 0},
        {"1:1 into 32 bits, clipped on every side", 11, 9, 32, -3, -2, 17, 20, 17, 20, 12, -1, 0, 0, 0, 0},
        {"twice the size, odd width", 60, 50, 24, 3, 2, 26, 40, 13, 20, 12, -1, 0, 0, 0, 0},
        {"a third of the size into 32 bits", 40, 30, 32, 1, 1, 13, 12, 39, 36, 12, -1, 0, 0, 0, 0},
        {"scaled, clipped on the right and bottom", 30, 30, 24, 20, 22, 19, 24, 7, 12, 12, -1, 0, 0, 0, 0},
    };
    HDRAWDIB dd = DrawDibOpen();
    for (const DrawCase& c : cases) {
        YuvPicture picture(c.pictureWidth, c.pictureHeight);
        Surface s(c.surfaceWidth, c.surfaceHeight, c.surfaceBpp);
        s.dc.FillSolidRect(0, 0, c.surfaceWidth, c.surfaceHeight, kBack);
        ASSERT_TRUE(
            DrawDibDraw(dd, s.dc, c.x, c.y, c.w, c.h, &picture.header, picture.bits.data(), 0, 0, 0, 0, DDF_HALFTONE))
            << c.what;
        for (int y = 0; y < c.surfaceHeight; ++y)
            for (int x = 0; x < c.surfaceWidth; ++x) {
                const COLORREF shown = s.dc.GetPixel(x, y);
                if (x < c.x || x >= c.x + c.w || y < c.y || y >= c.y + c.h) {
                    ASSERT_EQ(shown, kBack) << c.what << " at " << x << "," << y;
                    continue;
                }
                // The picture's row at this point, away from the middle where a scaler blends the halves.
                const double row = (y - c.y + 0.5) * c.pictureHeight / c.h;
                if (std::abs(row - c.pictureHeight / 2.0) < 3)
                    continue;
                ASSERT_TRUE(Near(shown, row < c.pictureHeight / 2.0 ? kRed : kBlue))
                    << c.what << " at " << x << "," << y << ": " << std::hex << shown;
            }
    }
    // Drawn whole only: a part of a YUV picture is refused.
    YuvPicture picture(8, 8);
    Surface s(8, 8);
    EXPECT_FALSE(DrawDibDraw(dd, s.dc, 0, 0, 4, 4, &picture.header, picture.bits.data(), 2, 2, 4, 4, DDF_HALFTONE));
    DrawDibClose(dd);
}

TEST(DrawDib, HeightSignDecidesTheRowOrderAndEmptyImagesFail)
{
    // A 1 x 2 image, 24 bits: first stored row red, second blue (rows padded to 4 bytes).
    const uint8_t bits[] = {
        0,   0, 255, 0,  // first stored row: red
        255, 0, 0,   0,  // second stored row: blue
    };
    HDRAWDIB dd = DrawDibOpen();
    for (LONG height : {2, -2}) {
        Surface s(1, 2);
        BITMAPINFOHEADER header{40, 1, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        ASSERT_TRUE(DrawDibDraw(dd, s.dc, 0, 0, 1, 2, &header, bits, 0, 0, 1, 2, DDF_HALFTONE));
        EXPECT_EQ(s.dc.GetPixel(0, 0), height > 0 ? kBlue : kRed) << height;
    }
    Surface s(4, 4);
    BITMAPINFOHEADER empty{40, 0, 0, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    EXPECT_FALSE(DrawDibDraw(dd, s.dc, 0, 0, 4, 4, &empty, bits, 0, 0, 0, 0, DDF_HALFTONE));
    DrawDibClose(dd);
}

}  // namespace
