// The blend source image: a filled DIB with an optional colour-keyed bitmap in its centre.
#include <gtest/gtest.h>

#include "alpha_dc.h"

namespace {

// The colour a CAlphaDC fills its area with wherever no source pixel shows.
constexpr COLORREF kFill = RGB(49, 106, 197);

TEST(AlphaDC, WithoutASourceItIsPlainFill)
{
    CAlphaDC dc;
    ASSERT_EQ(dc.Create(nullptr, 16, 8), 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(dc.GetPixel(x, y), kFill);
}

TEST(AlphaDC, SourceIsCentredAndItsKeyColourLeftOut)
{
    COrgBitmap source;
    ASSERT_TRUE(source.CreateBitmap(4, 4, 1, 32, nullptr));
    {
        CDC paint;
        paint.CreateCompatibleDC(nullptr);
        paint.SelectObject(&source);
        paint.FillSolidRect(0, 0, 4, 4, RGB(255, 255, 0));
        // Only the top-left corner carries the key colour; the rest of the source is yellow.
        paint.SetPixel(0, 0, RGB(255, 0, 255));
    }
    CAlphaDC dc;
    dc.m_pSrcBitmap = &source;
    dc.m_clrTransparent = RGB(255, 0, 255);
    ASSERT_EQ(dc.Create(nullptr, 10, 9), 1);
    // 10 / 2 - 4 / 2 = 3, 9 / 2 - 4 / 2 = 2.
    EXPECT_EQ(dc.GetPixel(3, 2), kFill);
    // (4, 2) and (6, 5) are source pixels (1, 0) and (3, 3); (7, 5) is just right of the source,
    // and (2, 2) just left of it.
    EXPECT_EQ(dc.GetPixel(4, 2), RGB(255, 255, 0));
    EXPECT_EQ(dc.GetPixel(6, 5), RGB(255, 255, 0));
    EXPECT_EQ(dc.GetPixel(7, 5), kFill);
    EXPECT_EQ(dc.GetPixel(2, 2), kFill);
}

}  // namespace
