#include <gtest/gtest.h>

#include <vector>

#include "image_data.h"

TEST(ImageDataTest, CopiesThePlanesItIsGiven)
{
    std::vector<uint8_t> y(4 * 2, 10), u(2, 20), v(2, 30);
    CImageData image(y.data(), u.data(), v.data(), 4, 2, kImageFormatYuv420, true);
    y.assign(y.size(), 0);  // the caller frees its frame right after
    EXPECT_EQ(image.planes[0][7], 10);
    EXPECT_EQ(image.planes[1][1], 20);
    EXPECT_EQ(image.planes[2][0], 30);
}

TEST(ImageDataTest, PlaneSizesByFormat)
{
    struct Case {
        int32_t format, width, height, size0, size1, stride0;
    };
    const Case cases[] = {
        {kImageFormatYuv420, 5, 3, 15, 6, 5},  // chroma rounded up: 3 x 2
        {kImageFormatBgr24, 3, 2, 24, 0, 12},  // 9 bytes a row, padded to 12
        {kImageFormatBgr24, 64, 64, 12288, 0, 192}, {kImageFormatBgra32, 3, 2, 24, 0, 12},
        {kImageFormatRgb565, 3, 2, 16, 0, 8},  // 6 bytes a row, padded to 8
    };
    for (const Case& c : cases) {
        CImageData image(nullptr, nullptr, nullptr, c.width, c.height, c.format, false);
        EXPECT_EQ(image.Size(0), c.size0) << std::hex << c.format;
        EXPECT_EQ(image.Size(1), c.size1) << std::hex << c.format;
        EXPECT_EQ(image.Size(2), c.size1) << std::hex << c.format;
        EXPECT_EQ(image.Stride(0), c.stride0) << std::hex << c.format;
        EXPECT_EQ(image.planes[0][c.size0 - 1], 0);
    }
}

TEST(ImageDataTest, RefusesUnknownFormatsAndSizes)
{
    CImageData image(nullptr, nullptr, nullptr, 8, 8, kImageFormatBgr24, false);
    EXPECT_FALSE(image.ImageData(nullptr, nullptr, nullptr, 8, 8, 0x1234, false));
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.width, 0);
    EXPECT_FALSE(image.ImageData(nullptr, nullptr, nullptr, 0, 8, kImageFormatBgr24, false));
    EXPECT_FALSE(image.ImageData(nullptr, nullptr, nullptr, 100000, 100000, kImageFormatBgr24, false));
    EXPECT_EQ(image.Size(0), 0);
    EXPECT_EQ(image.Size(3), 0);
}

TEST(ImageDataTest, CopiesAreIndependent)
{
    CImageData a(nullptr, nullptr, nullptr, 2, 2, kImageFormatBgr24, false);
    a.planes[0][0] = 1;
    CImageData b(a);
    CImageData c;
    c = a;
    a.planes[0][0] = 9;
    EXPECT_EQ(b.planes[0][0], 1);
    EXPECT_EQ(c.planes[0][0], 1);
    EXPECT_NE(b.planes[0], a.planes[0]);
    EXPECT_EQ(c.width, 2);
    EXPECT_EQ(c.format, kImageFormatBgr24);
}

// The drawing layer's header type; the image fills whatever type has these fields.
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth, biHeight;
    uint16_t biPlanes, biBitCount;
    uint32_t biCompression, biSizeImage;
    int32_t biXPelsPerMeter, biYPelsPerMeter;
    uint32_t biClrUsed, biClrImportant;
};

TEST(ImageDataTest, BitmapHeaderDescribesTopDownRows)
{
    CImageData image(nullptr, nullptr, nullptr, 3, 2, kImageFormatBgr24, false);
    BITMAPINFOHEADER h;
    image.GetBitmapInfo(&h);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 3);
    EXPECT_EQ(h.biHeight, -2);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, 0u);  // BI_RGB
    EXPECT_EQ(h.biSizeImage, 24u);
}
