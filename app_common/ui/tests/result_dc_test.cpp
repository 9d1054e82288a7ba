// Drawing contexts: fitting camera images, rectangles in image coordinates, face frames and labels.
#include <gtest/gtest.h>

#include <algorithm>

#include "common_strings.h"
#include "result_dc.h"
#include "ui_driver.h"

namespace {

// Each test fills the canvas with this colour before drawing, and the images never use it, so
// untouched pixels can be told from drawn ones.
constexpr COLORREF kSentinel = RGB(7, 8, 9);
constexpr COLORREF kGrey = RGB(200, 200, 200);

// A solid 24-bit image of the given size.
CImageData SolidImage(int w, int h, COLORREF c)
{
    CImageData image(nullptr, nullptr, nullptr, w, h, kImageFormatBgr24, false);
    for (int y = 0; y < h; ++y) {
        // Rows are addressed through Stride rather than 3 * w, and each pixel is written blue,
        // green, red, the byte order of BGR24.
        uint8_t* row = image.planes[0] + static_cast<size_t>(image.Stride(0)) * static_cast<size_t>(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = static_cast<uint8_t>(GetBValue(c));
            row[3 * x + 1] = static_cast<uint8_t>(GetGValue(c));
            row[3 * x + 2] = static_cast<uint8_t>(GetRValue(c));
        }
    }
    return image;
}

TEST(ResultDC, ImagesAreFittedWholeAndCentred)
{
    // Each case fits the image into 1280x720 with scale min(1280/iw, 720/ih) and centres it.
    // 640x480 gives min(2, 1.5) = 1.5, a 960x720 picture at x = (1280 - 960) / 2 = 160. 480x960
    // gives 0.75, a 360x720 picture at x = 460. Small images are enlarged, so the scale can exceed
    // 1.
    struct Case {
        int iw, ih;
        double scale;
        int x, y, dw, dh;
    } cases[] = {
        {1920, 1080, 2.0 / 3, 0, 0, 1280, 720}, {640, 480, 1.5, 160, 0, 960, 720},  {720, 720, 1.0, 280, 0, 720, 720},
        {1000, 1000, 0.72, 280, 0, 720, 720},   {480, 960, 0.75, 460, 0, 360, 720},
    };
    for (const Case& c : cases) {
        CResultDC dc;
        ASSERT_EQ(dc.Create(nullptr, 1280, 720), 1);
        dc.FillSolidRect(0, 0, 1280, 720, kSentinel);
        ASSERT_TRUE(dc.DrawImage(SolidImage(c.iw, c.ih, kGrey))) << c.iw;
        EXPECT_NEAR(dc.Scale(), c.scale, 1e-9) << c.iw;
        EXPECT_EQ(dc.Offset().x, c.x) << c.iw;
        EXPECT_EQ(dc.Offset().y, c.y) << c.iw;
        // The middle of the picture's left column and its bottom-right pixel must be grey. When
        // there is a side margin, the pixels just left and right of the picture on row 360 must
        // keep the sentinel.
        EXPECT_EQ(dc.GetPixel(c.x, c.y + c.dh / 2), kGrey) << c.iw;
        EXPECT_EQ(dc.GetPixel(c.x + c.dw - 1, c.y + c.dh - 1), kGrey) << c.iw;
        if (c.x > 0) {
            EXPECT_EQ(dc.GetPixel(c.x - 1, 360), kSentinel) << c.iw;
            EXPECT_EQ(dc.GetPixel(c.x + c.dw, 360), kSentinel) << c.iw;
        }
    }
}

TEST(ResultDC, EmptyImagesDrawNothingAndFail)
{
    CResultDC dc;
    ASSERT_EQ(dc.Create(nullptr, 64, 36), 1);
    dc.FillSolidRect(0, 0, 64, 36, kSentinel);
    CImageData empty;
    // A default image and a 0x0 one both fail, leave the canvas untouched and keep Scale at its
    // initial 1.
    EXPECT_FALSE(dc.DrawImage(empty));
    CImageData zero(nullptr, nullptr, nullptr, 0, 0, kImageFormatBgr24, false);
    EXPECT_FALSE(dc.DrawImage(zero));
    EXPECT_EQ(dc.GetPixel(32, 18), kSentinel);
    EXPECT_EQ(dc.Scale(), 1.0);
}

TEST(ResultDC, SecondCreateIsRefusedAndReleaseAllowsANewOne)
{
    CResultDC dc;
    // Create returns 1 once, 0 while a bitmap already exists, and 1 again after Release.
    ASSERT_EQ(dc.Create(nullptr, 8, 8), 1);
    EXPECT_EQ(dc.Create(nullptr, 8, 8), 0);
    dc.Release();
    EXPECT_EQ(dc.Create(nullptr, 8, 8), 1);
}

TEST(ResultDC, RectanglesUseTheLastFitAndTheFactor)
{
    CResultDC dc;
    ASSERT_EQ(dc.Create(nullptr, 1280, 720), 1);
    dc.DrawImage(SolidImage(1280, 720, kGrey));
    CPen red(PS_SOLID, 1, RGB(255, 0, 0));
    dc.SelectObject(&red);
    // At scale 1 with no offset, the coordinates 100 and 200 times the factor 0.5 give an outline
    // from 50 to 100 inclusive. So (100, y) is red, while (101, 75) and the inside point (75, 75)
    // stay grey.
    dc.DrawRect(100, 100, 200, 200, 0.5);
    for (POINT p : {POINT{50, 50}, POINT{100, 50}, POINT{100, 100}, POINT{50, 100}, POINT{75, 50}, POINT{50, 75}})
        EXPECT_EQ(dc.GetPixel(p.x, p.y), RGB(255, 0, 0)) << p.x << "," << p.y;
    EXPECT_EQ(dc.GetPixel(75, 75), kGrey);
    EXPECT_EQ(dc.GetPixel(101, 75), kGrey);
}

TEST(ResultDC, GetImageCopiesTheBitmapIntoAnImageOfItsDepth)
{
    CResultDC dc;
    ASSERT_EQ(dc.Create(nullptr, 8, 4), 1);
    dc.FillSolidRect(0, 0, 8, 4, RGB(1, 2, 3));
    CImageData image;
    dc.GetImage(image);
    EXPECT_EQ(image.format, kImageFormatBgr24);
    EXPECT_EQ(image.width, 8);
    ASSERT_NE(image.planes[0], nullptr);
    // RGB(1, 2, 3) stored as BGR24 puts blue 3 in byte 0 and red 1 in byte 2.
    EXPECT_EQ(image.planes[0][0], 3);
    EXPECT_EQ(image.planes[0][2], 1);
}

class TavikResultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        common_strings::Register();
        // Every test draws on a 640x360 canvas over a grey image at scale 1, so face coordinates
        // are pixel coordinates.
        ASSERT_EQ(dc.Create(nullptr, 640, 360), 1);
        Reset();
    }
    void Reset()
    {
        dc.FillSolidRect(0, 0, 640, 360, kSentinel);
        dc.DrawImage(SolidImage(640, 360, kGrey));  // scale 1, no offset
    }
    static StabilizedFace Face(int x, int y, int size) { return StabilizedFace{3, x, y, size, 0, 0, 0, 0, 0, 0}; }
    int LineHeight()
    {
        SIZE s{};
        // Measures the height of one label line in the current font. The label box tests build
        // their expected box top from it.
        dc.GetTextExtentPoint32(L"ID=3", 4, &s);
        return s.cy;
    }
    // The label box darkens the grey beneath it. Only red is checked, against 200 * 95 / 255 = 74
    // in integer arithmetic, with a slack of 1.
    static bool Darkened(COLORREF c) { return std::abs(GetRValue(c) - 200 * 95 / 255) <= 1; }

    CTavikResultDC dc;
};

TEST_F(TavikResultTest, FrameColourFollowsTheRecognition)
{
    std::vector<StabilizedFace> faces = {Face(100, 100, 40), Face(300, 100, 40), Face(500, 100, 40)};
    faces[1].recognitionStatus = 1;
    faces[1].userId = -1;
    faces[2].recognitionStatus = 2;
    faces[2].userId = 7;
    dc.DrawResultFrames(1.0, &faces);
    // Each frame is a square of side size centred on the face, so (80, 90) lies on the left edge
    // of the face at (100, 100). Status 0 is green, status 1 with no user is red, and status 2 is
    // blue.
    EXPECT_EQ(dc.GetPixel(80, 90), RGB(0, 255, 0));
    EXPECT_EQ(dc.GetPixel(280, 90), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(480, 90), RGB(0, 0, 255));
    dc.DrawResultFrames(1.0, nullptr);  // a missing list draws nothing
}

TEST_F(TavikResultTest, LabelBoxHasOneLinePerShownValueAndDarkensTheImage)
{
    struct Case {
        int recognition, gender, age;
        int32_t userId;
        int lines;
    } cases[] = {
        {0, 0, 0, 0, 1}, {1, 2, 1, -1, 4}, {2, 0, 0, 7, 2},  // user 7 is not in the list: an empty line, still counted
    };
    for (const Case& c : cases) {
        Reset();
        StabilizedFace face = Face(320, 200, 60);
        face.recognitionStatus = c.recognition;
        face.genderStatus = c.gender;
        face.ageStatus = c.age;
        face.userId = c.userId;
        face.gender = 1;
        face.age = 35;
        std::vector<StabilizedFace> faces{face};
        dc.DrawLabeledResults(1.0, &faces);
        // The box sits above the frame top, 200 - 30 = 170, with 4 pixels of padding and one line
        // per shown value. With 4 lines of height h, its top row is 166 - 4h, and the row above it
        // stays grey.
        int top = 200 - 30 - LineHeight() * c.lines - 4;
        EXPECT_TRUE(Darkened(dc.GetPixel(291, top))) << c.lines;
        EXPECT_EQ(dc.GetPixel(291, top - 1), kGrey) << c.lines;
        EXPECT_EQ(dc.GetPixel(290, 170), RGB(0, 255, 0)) << c.lines;  // the green frame
    }
}

TEST_F(TavikResultTest, LabelsNearTheRightEdgeAreCutThere)
{
    std::vector<StabilizedFace> faces{Face(636, 200, 4)};
    faces[0].genderStatus = 1;
    faces[0].gender = 2;
    dc.DrawLabeledResults(1.0, &faces);
    // A size-4 face at x 636 has its frame top at 198. Its gender adds a second line, and the box
    // still covers the last column, 639.
    int top = 198 - 2 * LineHeight() - 4;
    EXPECT_TRUE(Darkened(dc.GetPixel(639, top + 1)));
}

TEST_F(TavikResultTest, DrawnDetectionResultScreenshot)
{
    dc.m_users = {{7, CString(L"山田")}};
    std::vector<StabilizedFace> faces = {{1, 160, 200, 90, 35, 1, 1, 1, 7, 1},
                                         {2, 420, 220, 80, 28, 2, 2, 2, -1, 2},
                                         {3, 560, 120, 50, -128, 1, -128, 1, -127, 1}};
    dc.DrawLabeledResults(1.0, &faces);
    uitest::ScreenshotImage(dc.Target()->ToImage(), "detection_result");
    bool sawName = false;
    for (int y = 0; y < 360 && !sawName; ++y)
        for (int x = 100; x < 220 && !sawName; ++x)
            sawName = dc.GetPixel(x, y) == RGB(255, 204, 0);
    EXPECT_TRUE(sawName);
}

}  // namespace
