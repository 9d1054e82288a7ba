#include <gtest/gtest.h>

#include <cstdlib>

#include "image_operater.h"

namespace {

// Every pixel tells where it is: blue = x, green = y.
CImageData Coordinates(int32_t w, int32_t h)
{
    CImageData image(nullptr, nullptr, nullptr, w, h, kImageFormatBgr24, false);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = image.planes[0] + y * image.Stride(0) + 3 * x;
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 200;
        }
    return image;
}

const uint8_t* At(const CImageData& image, int32_t x, int32_t y)
{
    return image.planes[0] + y * image.Stride(0) + 3 * x;
}

}  // namespace

// The face thumbnail crop: a box of the source is turned into a 64 x 64 image with
// scale = thumbnail width / box width.
TEST(OperateImageTest, ThumbnailCropHoldsTheBox)
{
    struct Case {
        int32_t left, top, right, bottom;
    };
    const Case cases[] = {{40, 20, 104, 84}, {10, 30, 138, 158}, {100, 100, 132, 132}};
    CImageData src = Coordinates(250, 250);
    for (const Case& c : cases) {
        CImageData thumb(nullptr, nullptr, nullptr, 64, 64, kImageFormatBgr24, false);
        double scale = 64.0 / (c.right - c.left);
        ASSERT_EQ(CImageOperater::OperateImage(src, (c.left + c.right) / 2, (c.top + c.bottom) / 2, scale, 0.0, &thumb),
                  0);
        const uint8_t* centre = At(thumb, 32, 32);
        EXPECT_LE(std::abs(centre[0] - (c.left + c.right) / 2), 1) << c.left;
        EXPECT_LE(std::abs(centre[1] - (c.top + c.bottom) / 2), 1) << c.left;
        EXPECT_LE(std::abs(At(thumb, 0, 0)[0] - c.left), 1) << c.left;
        EXPECT_LE(std::abs(At(thumb, 0, 0)[1] - c.top), 1) << c.left;
        EXPECT_LE(std::abs(At(thumb, 63, 63)[0] - (c.right - 1)), 1) << c.left;
        EXPECT_LE(std::abs(At(thumb, 63, 63)[1] - (c.bottom - 1)), 1) << c.left;
        EXPECT_EQ(At(thumb, 10, 10)[2], 200);
    }
}

TEST(OperateImageTest, OutsideTheSourceIsBlack)
{
    CImageData src = Coordinates(40, 40);
    CImageData dst(nullptr, nullptr, nullptr, 20, 20, kImageFormatBgr24, false);
    ASSERT_EQ(CImageOperater::OperateImage(src, 2, 2, 1.0, 0.0, &dst), 0);
    const uint8_t* corner = At(dst, 0, 0);
    EXPECT_EQ(corner[0] + corner[1] + corner[2], 0);
    EXPECT_EQ(At(dst, 19, 19)[2], 200);
}

TEST(OperateImageTest, RotatesAboutTheCentre)
{
    CImageData src = Coordinates(100, 100);
    CImageData dst(nullptr, nullptr, nullptr, 20, 20, kImageFormatBgr24, false);
    ASSERT_EQ(CImageOperater::OperateImage(src, 50, 50, 1.0, 180.0, &dst), 0);
    // Half a turn: what lies to the right of the centre comes from the left of it.
    EXPECT_LE(std::abs(At(dst, 18, 10)[0] - 41), 1);
    EXPECT_LE(std::abs(At(dst, 10, 18)[1] - 41), 1);
}

TEST(OperateImageTest, RefusesBadArguments)
{
    CImageData src = Coordinates(10, 10);
    CImageData dst(nullptr, nullptr, nullptr, 4, 4, kImageFormatBgr24, false);
    CImageData empty;
    EXPECT_EQ(CImageOperater::OperateImage(src, 5, 5, 0.0, 0.0, &dst), -1);
    EXPECT_EQ(CImageOperater::OperateImage(src, 5, 5, -1.0, 0.0, &dst), -1);
    EXPECT_EQ(CImageOperater::OperateImage(empty, 5, 5, 1.0, 0.0, &dst), -1);
    EXPECT_EQ(CImageOperater::OperateImage(src, 5, 5, 1.0, 0.0, &empty), -1);
}
