#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cstdlib>
#include <vector>

#include "claiming_jpeg.h"
#include "failing_allocation.h"
#include "jpeg_converter.h"

namespace {

// w x h pixels (32 x 16 unless given): left half red, right half blue, encoded by libturbojpeg at high
// quality.
std::vector<uint8_t> MakeJpeg(int w = 32, int h = 16)
{
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = x < w / 2 ? 255 : 0;
            p[2] = x < w / 2 ? 0 : 255;
        }
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0), 0);
    std::vector<uint8_t> bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return bytes;
}

}  // namespace

TEST(JpegTest, DecodesSizeAndColours)
{
    std::vector<uint8_t> jpeg = MakeJpeg();
    CImageData image;
    ASSERT_EQ(CJpegConverter::Decode(int32_t(jpeg.size()), jpeg.data(), &image), 0);
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 16);
    EXPECT_EQ(image.format, kImageFormatBgr24);
    const uint8_t* red = image.planes[0] + 8 * image.Stride(0) + 3 * 4;
    const uint8_t* blue = image.planes[0] + 8 * image.Stride(0) + 3 * 27;
    EXPECT_LE(std::abs(red[2] - 255), 6);
    EXPECT_LE(red[0], 6);
    EXPECT_LE(std::abs(blue[0] - 255), 6);
    EXPECT_LE(blue[2], 6);
}

TEST(JpegTest, CorruptDataFailsWithAnEmptyImage)
{
    const std::vector<uint8_t> good = MakeJpeg();
    std::vector<uint8_t> cut(good.begin(), good.begin() + good.size() / 2);
    std::vector<uint8_t> scrambled = good;
    for (size_t i = 2; i < 40 && i < scrambled.size(); ++i)
        scrambled[i] ^= 0x5A;
    std::vector<uint8_t> garbage(500, 0xAB);
    std::vector<uint8_t> hugeSide = good;  // height in the frame header set to 65535
    for (size_t i = 0; i + 8 < hugeSide.size(); ++i)
        if (hugeSide[i] == 0xFF && hugeSide[i + 1] == 0xC0) {
            hugeSide[i + 5] = 0xFF, hugeSide[i + 6] = 0xFF;
            break;
        }
    const std::vector<uint8_t>* cases[] = {&cut, &scrambled, &garbage, &hugeSide};
    for (const auto* bytes : cases) {
        CImageData image(nullptr, nullptr, nullptr, 4, 4, kImageFormatBgr24, false);  // replaced by the call
        EXPECT_EQ(CJpegConverter::Decode(int32_t(bytes->size()), bytes->data(), &image), -1);
        EXPECT_TRUE(image.IsEmpty());
        EXPECT_EQ(image.width, 0);
        EXPECT_EQ(image.height, 0);
    }
    CImageData image;
    EXPECT_EQ(CJpegConverter::Decode(0, good.data(), &image), -1);
    EXPECT_EQ(CJpegConverter::Decode(int32_t(good.size()), nullptr, &image), -1);
}

// A picture larger than a camera's sensor frame is refused from its header alone: no pixel storage is
// asked for (every allocation on this thread fails meanwhile), so a 138-byte file costs nothing.
TEST(JpegTest, APictureLargerThanTheCameraSendsIsRefusedBeforeAnyStorage)
{
    const std::vector<uint8_t> claiming = suite::ClaimingJpeg();
    ASSERT_EQ(claiming.size(), 138u);
    const std::vector<uint8_t> wide = MakeJpeg(CJpegConverter::kMaxWidth + 1, 8);
    const std::vector<uint8_t> tall = MakeJpeg(8, CJpegConverter::kMaxHeight + 1);
    const std::vector<uint8_t> wideAndTall = MakeJpeg(4096, 2048);
    for (const std::vector<uint8_t>* bytes : {&claiming, &wide, &tall, &wideAndTall}) {
        CImageData image;
        int32_t result = 0;
        {
            suite::FailingAllocations noMemory;
            result = CJpegConverter::Decode(int32_t(bytes->size()), bytes->data(), &image);
        }
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(image.IsEmpty());
    }
    // The sensor's own frame still decodes.
    const std::vector<uint8_t> full = MakeJpeg(CJpegConverter::kMaxWidth, CJpegConverter::kMaxHeight);
    CImageData image;
    ASSERT_EQ(CJpegConverter::Decode(int32_t(full.size()), full.data(), &image), 0);
    EXPECT_EQ(image.width, CJpegConverter::kMaxWidth);
    EXPECT_EQ(image.height, CJpegConverter::kMaxHeight);
}
