// Pixel rules of the drawing layer: copies, colour keys, blends, DIB row orders, text formats.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "gdi.h"
#include "ui_driver.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr COLORREF kBack = RGB(10, 20, 30);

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
