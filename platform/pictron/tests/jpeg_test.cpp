#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "claiming_jpeg.h"
#include "failing_allocation.h"
#include "jpeg_converter.h"

namespace {

// w x h pixels (32 x 16 unless given): left half red, right half blue, encoded by libturbojpeg at high
// quality, colour at full resolution unless asked for otherwise.
std::vector<uint8_t> MakeJpeg(int w = 32, int h = 16, int subsampling = TJSAMP_444, int flags = 0)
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
    EXPECT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, subsampling, 95, flags), 0);
    std::vector<uint8_t> bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return bytes;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The first scans of a progressive JPEG whose scans after the first are a few bytes each (no 0xFF in
// them), closed with an end-of-image marker: a valid picture whose later coefficients are zero.
std::vector<uint8_t> FirstScans(const std::vector<uint8_t>& jpeg, int scans)
{
    const uint8_t sos[] = {0xFF, 0xDA};
    auto end = jpeg.begin();
    for (int i = 0; i <= scans && end != jpeg.end(); ++i)
        end = std::search(i == 0 ? end : end + 2, jpeg.end(), std::begin(sos), std::end(sos));
    std::vector<uint8_t> cut(jpeg.begin(), end);
    cut.insert(cut.end(), {0xFF, 0xD9});
    return cut;
}

// The same JPEG with fill bytes (0xFF) before each start-of-scan marker, which a decoder skips.
std::vector<uint8_t> FilledBeforeScans(const std::vector<uint8_t>& jpeg)
{
    std::vector<uint8_t> filled;
    for (size_t i = 0; i < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && i + 1 < jpeg.size() && jpeg[i + 1] == 0xDA)
            filled.insert(filled.end(), {0xFF, 0xFF, 0xFF});
        filled.push_back(jpeg[i]);
    }
    return filled;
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
    for (const std::vector<uint8_t>* bytes : {&claiming, &wide, &tall, &wideAndTall})
        for (const bool toFit : {false, true}) {
            CImageData image;
            int32_t result = 0;
            {
                suite::FailingAllocations noMemory;
                result = toFit ? CJpegConverter::DecodeToFit(int32_t(bytes->size()), bytes->data(), 480, 270, &image)
                               : CJpegConverter::Decode(int32_t(bytes->size()), bytes->data(), &image);
            }
            EXPECT_EQ(result, -1) << toFit;
            EXPECT_TRUE(image.IsEmpty()) << toFit;
        }
    // The sensor's own frame still decodes.
    const std::vector<uint8_t> full = MakeJpeg(CJpegConverter::kMaxWidth, CJpegConverter::kMaxHeight);
    CImageData image;
    ASSERT_EQ(CJpegConverter::Decode(int32_t(full.size()), full.data(), &image), 0);
    EXPECT_EQ(image.width, CJpegConverter::kMaxWidth);
    EXPECT_EQ(image.height, CJpegConverter::kMaxHeight);
}

// Decoded for a box it is fitted into: a 4:2:0 JPEG at the size it is drawn at there, any other at the
// smallest of the decoder's fast scales that is no smaller; never larger than the picture, colours kept.
TEST(JpegTest, DecodedToFitABoxAtTheSizeItIsDrawnAt)
{
    struct Case {
        int width, height, subsampling, boxWidth, boxHeight, decodedWidth, decodedHeight;
    };
    const Case cases[] = {
        {1280, 720, TJSAMP_420, 480, 270, 480, 270},    // the registration preview
        {1920, 1080, TJSAMP_420, 480, 270, 480, 270},   // the sensor's frame
        {1280, 720, TJSAMP_420, 1024, 576, 1024, 576},  // decoded whole, then made smaller
        {720, 720, TJSAMP_420, 480, 270, 270, 270},     // fitted by its height
        {641, 361, TJSAMP_420, 320, 180, 319, 180},     // odd sizes
        {640, 360, TJSAMP_420, 1280, 720, 640, 360},    // a box larger than the picture: whole
        {1280, 720, TJSAMP_444, 480, 270, 640, 360},    // 1/2
        {1280, 720, TJSAMP_444, 300, 170, 320, 180},    // 1/4
        {32, 16, TJSAMP_444, 0, 0, 32, 16},             // no box: whole
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> jpeg = MakeJpeg(c.width, c.height, c.subsampling);
        CImageData image;
        ASSERT_EQ(CJpegConverter::DecodeToFit(int32_t(jpeg.size()), jpeg.data(), c.boxWidth, c.boxHeight, &image), 0)
            << c.width << "x" << c.height;
        EXPECT_EQ(image.width, c.decodedWidth) << c.width << "x" << c.height << " into " << c.boxWidth;
        EXPECT_EQ(image.height, c.decodedHeight) << c.width << "x" << c.height << " into " << c.boxWidth;
        EXPECT_EQ(image.format, kImageFormatBgr24);
        for (int y : {0, image.height / 2, image.height - 1}) {
            const uint8_t* row = image.planes[0] + size_t(y) * size_t(image.Stride(0));
            const uint8_t* red = row + 3 * (image.width / 4);
            const uint8_t* blue = row + 3 * (image.width * 3 / 4);
            EXPECT_LE(std::abs(red[2] - 255), 6) << c.width << "x" << c.height << " row " << y;
            EXPECT_LE(red[0], 6) << c.width << "x" << c.height << " row " << y;
            EXPECT_LE(std::abs(blue[0] - 255), 6) << c.width << "x" << c.height << " row " << y;
            EXPECT_LE(blue[2], 6) << c.width << "x" << c.height << " row " << y;
        }
    }
}

// A stream of pictures of one size is decoded into the same storage; a broken one still leaves it empty.
TEST(JpegTest, DecodingToFitKeepsTheStorageOfThePictureBefore)
{
    const std::vector<uint8_t> jpeg = MakeJpeg(1280, 720, TJSAMP_420);
    CImageData image;
    ASSERT_EQ(CJpegConverter::DecodeToFit(int32_t(jpeg.size()), jpeg.data(), 480, 270, &image), 0);
    const uint8_t* storage = image.planes[0];
    ASSERT_EQ(CJpegConverter::DecodeToFit(int32_t(jpeg.size()), jpeg.data(), 480, 270, &image), 0);
    EXPECT_EQ(image.planes[0], storage);
    const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
    EXPECT_EQ(CJpegConverter::DecodeToFit(int32_t(cut.size()), cut.data(), 480, 270, &image), -1);
    EXPECT_TRUE(image.IsEmpty());
}

// Every scan of a progressive JPEG is a pass over all of the picture's blocks, however few bytes it takes:
// 47 KB of 2,647 scans cost a second. A JPEG of more scans than any encoder's progressive picture has is
// refused, leaving the image empty; baseline pictures (what cameras send) and ordinary
// progressive ones decode.
TEST(JpegTest, APictureOfMoreScansThanAnEncoderMakesIsRefused)
{
    const std::vector<uint8_t> kept = ReadFile(PICTRON_TEST_DATA "/progressive_2647_scans_1920x1080.jpg");
    const int w = CJpegConverter::kMaxWidth, h = CJpegConverter::kMaxHeight;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool decodes;
    };
    const Case cases[] = {
        {"2,647 scans", kept, false},
        {"2,647 scans after fill bytes", FilledBeforeScans(kept), false},
        {"the most scans let in", FirstScans(kept, CJpegConverter::kMaxScans), true},
        {"one scan more", FirstScans(kept, CJpegConverter::kMaxScans + 1), false},
        {"baseline 4:2:0", MakeJpeg(w, h, TJSAMP_420), true},
        {"progressive 4:2:0", MakeJpeg(w, h, TJSAMP_420, TJFLAG_PROGRESSIVE), true},
        {"progressive 4:4:4", MakeJpeg(w, h, TJSAMP_444, TJFLAG_PROGRESSIVE), true},
        {"progressive grey", MakeJpeg(w, h, TJSAMP_GRAY, TJFLAG_PROGRESSIVE), true},
    };
    for (const Case& c : cases)
        for (const bool toFit : {false, true}) {
            CImageData image(nullptr, nullptr, nullptr, 480, 270, kImageFormatBgr24, false);  // replaced
            const int32_t result =
                toFit ? CJpegConverter::DecodeToFit(int32_t(c.bytes.size()), c.bytes.data(), 480, 270, &image)
                      : CJpegConverter::Decode(int32_t(c.bytes.size()), c.bytes.data(), &image);
            EXPECT_EQ(result, c.decodes ? 0 : -1) << c.name << (toFit ? " to fit" : "");
            EXPECT_EQ(image.width, !c.decodes ? 0 : toFit ? 480 : w) << c.name << (toFit ? " to fit" : "");
            EXPECT_EQ(image.height, !c.decodes ? 0 : toFit ? 270 : h) << c.name << (toFit ? " to fit" : "");
        }
}
