#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "img_data_convert.h"

namespace {

CImageData SolidYuv(int32_t w, int32_t h, uint8_t y, uint8_t u, uint8_t v)
{
    std::vector<uint8_t> yp(size_t(w) * h, y), up(size_t((w + 1) / 2) * ((h + 1) / 2), u), vp(up.size(), v);
    return CImageData(yp.data(), up.data(), vp.data(), w, h, kImageFormatYuv420, true);
}

CImageData Gradient24(int32_t w, int32_t h)
{
    CImageData image(nullptr, nullptr, nullptr, w, h, kImageFormatBgr24, false);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = image.planes[0] + y * image.Stride(0) + 3 * x;
            p[0] = uint8_t(x * 17), p[1] = uint8_t(y * 29), p[2] = uint8_t(x * y * 7 + 3);
        }
    return image;
}

}  // namespace

// Reference values of BT.601 limited range: Y 16..235, chroma centred on 128.
TEST(ConvertTest, YuvReferenceColours)
{
    struct Case {
        const char* name;
        uint8_t y, u, v, b, g, r;
    };
    const Case cases[] = {
        {"black", 16, 128, 128, 0, 0, 0},       {"white", 235, 128, 128, 255, 255, 255},
        {"grey", 126, 128, 128, 128, 128, 128}, {"red", 81, 90, 240, 0, 0, 255},
        {"green", 145, 54, 34, 0, 255, 0},      {"blue", 41, 240, 110, 255, 0, 0},
        {"yellow", 210, 16, 146, 0, 255, 255},
    };
    for (const Case& c : cases) {
        CImageData yuv = SolidYuv(5, 3, c.y, c.u, c.v);
        CImageData bgr(nullptr, nullptr, nullptr, 5, 3, kImageFormatBgr24, false);
        ASSERT_EQ(CImgDataConvert::ConvertFormat(yuv, &bgr), 0);
        const uint8_t* p = bgr.planes[0] + 2 * bgr.Stride(0) + 3 * 4;  // last pixel: odd-size chroma
        EXPECT_LE(std::abs(p[0] - c.b), 2) << c.name;
        EXPECT_LE(std::abs(p[1] - c.g), 2) << c.name;
        EXPECT_LE(std::abs(p[2] - c.r), 2) << c.name;
    }
}

TEST(ConvertTest, ChromaIsSharedByTwoByTwoPixels)
{
    std::vector<uint8_t> y(16, 81), u(4, 128), v(4, 128);
    v[1] = 240, u[1] = 90;  // top-right 2 x 2 block red, the rest grey
    CImageData yuv(y.data(), u.data(), v.data(), 4, 4, kImageFormatYuv420, true);
    CImageData bgr(nullptr, nullptr, nullptr, 4, 4, kImageFormatBgr24, false);
    ASSERT_EQ(CImgDataConvert::ConvertFormat(yuv, &bgr), 0);
    auto red = [&](int x, int yy) { return bgr.planes[0][yy * bgr.Stride(0) + 3 * x + 2]; };
    EXPECT_GT(red(2, 0), 250);
    EXPECT_GT(red(3, 1), 250);
    EXPECT_LT(red(1, 0), 100);
    EXPECT_LT(red(2, 2), 100);
}

TEST(ConvertTest, RoundTripsThroughEveryRgbFormat)
{
    CImageData original = Gradient24(7, 5);
    CImageData wide(nullptr, nullptr, nullptr, 7, 5, kImageFormatBgra32, false);
    CImageData narrow(nullptr, nullptr, nullptr, 7, 5, kImageFormatRgb565, false);
    CImageData back(nullptr, nullptr, nullptr, 7, 5, kImageFormatBgr24, false);
    ASSERT_EQ(CImgDataConvert::ConvertFormat(original, &wide), 0);
    ASSERT_EQ(CImgDataConvert::ConvertFormat(wide, &back), 0);
    EXPECT_EQ(std::vector<uint8_t>(back.planes[0], back.planes[0] + back.Size(0)),
              std::vector<uint8_t>(original.planes[0], original.planes[0] + original.Size(0)));

    ASSERT_EQ(CImgDataConvert::ConvertFormat(original, &narrow), 0);
    ASSERT_EQ(CImgDataConvert::ConvertFormat(narrow, &back), 0);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7 * 3; ++x) {
            int a = original.planes[0][y * original.Stride(0) + x], b = back.planes[0][y * back.Stride(0) + x];
            EXPECT_LE(std::abs(a - b), 7) << x << "," << y;  // 5 or 6 bits kept per channel
        }
    // Full-scale values survive the 5-6-5 round trip exactly.
    CImageData white(nullptr, nullptr, nullptr, 1, 1, kImageFormatBgr24, false);
    white.planes[0][0] = white.planes[0][1] = white.planes[0][2] = 255;
    CImageData pixel565(nullptr, nullptr, nullptr, 1, 1, kImageFormatRgb565, false);
    ASSERT_EQ(CImgDataConvert::ConvertFormat(white, &pixel565), 0);
    ASSERT_EQ(CImgDataConvert::ConvertFormat(pixel565, &white), 0);
    EXPECT_EQ(pixel565.planes[0][0], 0xFF);
    EXPECT_EQ(pixel565.planes[0][1], 0xFF);
    EXPECT_EQ(white.planes[0][2], 255);
}

TEST(ConvertTest, RefusesMismatches)
{
    CImageData src = Gradient24(4, 4);
    CImageData other(nullptr, nullptr, nullptr, 4, 5, kImageFormatBgr24, false);
    CImageData yuvDst = SolidYuv(4, 4, 0, 0, 0);
    CImageData empty;
    EXPECT_EQ(CImgDataConvert::ConvertFormat(src, &other), -1);
    EXPECT_EQ(CImgDataConvert::ConvertFormat(src, &yuvDst), -1);
    EXPECT_EQ(CImgDataConvert::ConvertFormat(empty, &other), -1);
    EXPECT_EQ(CImgDataConvert::ConvertFormat(src, &empty), -1);
}

TEST(ConvertTest, BitmapAndRawFormsCopyIntoEmptyOrConvertIntoSized)
{
    CImageData src = Gradient24(6, 3);
    CImageData copy;
    ASSERT_EQ(CImgDataConvert::ConvertRaw(src, &copy), 0);
    EXPECT_EQ(copy.width, 6);
    EXPECT_EQ(copy.format, kImageFormatBgr24);
    EXPECT_EQ(std::vector<uint8_t>(copy.planes[0], copy.planes[0] + copy.Size(0)),
              std::vector<uint8_t>(src.planes[0], src.planes[0] + src.Size(0)));
    CImageData wide(nullptr, nullptr, nullptr, 6, 3, kImageFormatBgra32, false);
    ASSERT_EQ(CImgDataConvert::ConvertBmp(src, &wide), 0);
    EXPECT_EQ(wide.format, kImageFormatBgra32);
    EXPECT_EQ(wide.planes[0][4 * 5 + 0], src.planes[0][3 * 5 + 0]);
}
