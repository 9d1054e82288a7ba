// The drawing calls given what no caller passes today: origins at the ends of int, extents far beyond any
// surface, negative and zero extents, source rectangles past their picture, copies within one surface that
// overlap, bitmaps past the size limit. Every pixel of the destination is checked against a plain model of
// the call: inside the destination rectangle cut to the surface, the source pixel that the rectangle maps
// there; everywhere else, what was there before.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "gdi.h"
#include "test_surfaces.h"

namespace {

using testdraw::Picture;
using testdraw::Surface;

constexpr int kMax = INT_MAX, kMin = INT_MIN;
constexpr int kWidth = 16, kHeight = 12;  // destination surfaces
constexpr int kSourceWidth = 9, kSourceHeight = 7;

// The destination's picture before a call; no source pixel has its colours (blue 5 against 77).
COLORREF Before(int x, int y) { return RGB(200 - x, 100 + y, 5); }

void Paint(Surface& s, int w, int h, COLORREF (*colour)(int, int))
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.dc.SetPixel(x, y, colour(x, y));
}

// A destination rectangle and the source rectangle drawn into it.
struct Rects {
    const char* what;
    int x, y, w, h;
    int sx, sy, sw, sh;
};

// The source pixel that lands on destination pixel (px, py): the nearest one, (px - x) * sw / w rounded
// down, worked out in 64 bits; false where the rectangle does not cover the pixel or the source has none.
bool SourceOf(const Rects& r, int px, int py, int sourceWidth, int sourceHeight, int& fx, int& fy)
{
    const int64_t dx = int64_t{px} - r.x, dy = int64_t{py} - r.y;
    if (dx < 0 || dy < 0 || dx >= r.w || dy >= r.h || r.sw <= 0 || r.sh <= 0)
        return false;
    const int64_t sx = r.sx + dx * r.sw / r.w, sy = r.sy + dy * r.sh / r.h;
    if (sx < 0 || sy < 0 || sx >= sourceWidth || sy >= sourceHeight)
        return false;
    fx = int(sx), fy = int(sy);
    return true;
}

bool SourceInside(const Rects& r)
{
    return r.sx >= 0 && r.sy >= 0 && r.sw >= 0 && r.sh >= 0 && int64_t{r.sx} + r.sw <= kSourceWidth &&
           int64_t{r.sy} + r.sh <= kSourceHeight;
}

// Compares every pixel of the surface with the model; the message counts the wrong ones.
void ExpectPixels(Surface& s, const std::function<COLORREF(int, int)>& want, const std::string& what)
{
    int wrong = 0, firstX = -1, firstY = -1;
    COLORREF firstShown = 0, firstWanted = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (s.dc.GetPixel(x, y) != want(x, y) && wrong++ == 0)
                firstX = x, firstY = y, firstShown = s.dc.GetPixel(x, y), firstWanted = want(x, y);
    EXPECT_EQ(wrong, 0) << what << ": " << wrong << " of " << kWidth * kHeight << " pixels wrong, the first at "
                        << firstX << "," << firstY << ": " << std::hex << firstShown << " instead of " << firstWanted;
}

// The copies between DCs and the cases each one refuses.
struct Copy {
    const char* name;
    bool stretched;  // false: the source rectangle has the destination's size
    bool keyed;      // source pixels of the key colour leave the destination as it was
    std::function<bool(const Rects&)> accepts;
    std::function<BOOL(Surface&, Surface&, const Rects&)> run;
};

constexpr COLORREF kKeyColour = Picture::At(2, 3);

const Copy kCopies[] = {
    {"BitBlt", false, false, [](const Rects& r) { return r.w >= 0 && r.h >= 0; },
     [](Surface& d, Surface& s, const Rects& r) {
         return d.dc.BitBlt(r.x, r.y, r.w, r.h, &s.dc, r.sx, r.sy, SRCCOPY);
     }},
    {"StretchBlt", true, false, [](const Rects& r) { return r.w >= 0 && r.h >= 0 && r.sw >= 0 && r.sh >= 0; },
     [](Surface& d, Surface& s, const Rects& r) {
         return d.dc.StretchBlt(r.x, r.y, r.w, r.h, &s.dc, r.sx, r.sy, r.sw, r.sh, SRCCOPY);
     }},
    {"TransparentBlt", true, true,
     [](const Rects& r) { return r.w > 0 && r.h > 0 && r.sw > 0 && r.sh > 0 && SourceInside(r); },
     [](Surface& d, Surface& s, const Rects& r) {
         return d.dc.TransparentBlt(r.x, r.y, r.w, r.h, &s.dc, r.sx, r.sy, r.sw, r.sh, kKeyColour);
     }},
    // Full constant alpha gives the source pixel exactly.
    {"AlphaBlend", true, false, [](const Rects& r) { return r.w >= 0 && r.h >= 0 && SourceInside(r); },
     [](Surface& d, Surface& s, const Rects& r) {
         return d.dc.AlphaBlend(r.x, r.y, r.w, r.h, &s.dc, r.sx, r.sy, r.sw, r.sh,
                                BLENDFUNCTION{AC_SRC_OVER, 0, 255, 0});
     }},
};

TEST(DrawLimits, CopiesBetweenDcsWriteTheModelsPixelsWhateverTheRectangles)
{
    const Rects cases[] = {
        {"inside", 3, 2, 5, 4, 1, 1, 5, 4},
        {"scaled up, clipped on the left and top", -4, -3, 19, 13, 0, 0, 9, 7},
        {"scaled down", 2, 1, 5, 4, 0, 0, 9, 7},
        {"x near INT_MAX", kMax - 2, 0, 5, 5, 0, 0, 5, 5},
        {"y near INT_MAX", 0, kMax - 2, 5, 5, 0, 0, 5, 5},
        {"both at INT_MAX with INT_MAX extents", kMax, kMax, kMax, kMax, 0, 0, 9, 7},
        {"from INT_MIN", kMin, kMin, 5, 5, 0, 0, 5, 5},
        {"from INT_MIN with an INT_MAX extent ending before the surface", kMin, kMin, kMax, kMax, 0, 0, 9, 7},
        {"an INT_MAX extent ending on the surface", -(kMax - 10), -(kMax - 8), kMax, kMax, 0, 0, 9, 7},
        {"2e9 x 2e9 from one pixel", 0, 0, 2000000000, 2000000000, 4, 3, 1, 1},
        {"20000 x 20000 around the surface", -10000, -10000, 20000, 20000, 0, 0, 9, 7},
        {"source corner near INT_MAX", 0, 0, 4, 4, kMax - 1, kMax - 1, 4, 4},
        {"source corner at INT_MIN", 0, 0, 4, 4, kMin, kMin, 4, 4},
        {"source extents of INT_MAX", 0, 0, 4, 4, 2, 2, kMax, kMax},
        {"source reaching past its right edge", 1, 1, 6, 3, 5, 0, 6, 3},
        {"negative width", 5, 5, -3, 2, 0, 0, 3, 2},
        {"negative height", 5, 5, 3, -2, 0, 0, 3, 2},
        {"INT_MIN width", 5, 5, kMin, 2, 0, 0, 3, 2},
        {"negative source width", 5, 5, 3, 2, 4, 0, -3, 2},
        {"zero width", 5, 5, 0, 2, 0, 0, 0, 2},
        {"zero height", 5, 5, 3, 0, 0, 0, 3, 0},
    };
    for (int bpp : {24, 32})
        for (const Copy& copy : kCopies)
            for (Rects r : cases) {
                if (!copy.stretched)
                    r.sw = r.w, r.sh = r.h;
                Surface source(kSourceWidth, kSourceHeight), target(kWidth, kHeight, bpp);
                Paint(source, kSourceWidth, kSourceHeight, Picture::At);
                Paint(target, kWidth, kHeight, Before);
                const std::string what = std::string(copy.name) + ", " + r.what + ", " + std::to_string(bpp) + " bits";
                const bool accepted = copy.accepts(r);
                EXPECT_EQ(copy.run(target, source, r), accepted ? TRUE : FALSE) << what;
                ExpectPixels(
                    target,
                    [&](int x, int y) {
                        int fx, fy;
                        if (!accepted || !SourceOf(r, x, y, kSourceWidth, kSourceHeight, fx, fy))
                            return Before(x, y);
                        const COLORREF c = Picture::At(fx, fy);
                        return copy.keyed && c == kKeyColour ? Before(x, y) : c;
                    },
                    what);
            }
}

TEST(DrawLimits, FillsCoverTheRectangleCutToTheSurface)
{
    const Rects cases[] = {
        {"inside", 3, 2, 5, 4, 0, 0, 0, 0},
        {"from x near INT_MAX", kMax - 2, 0, 5, 5, 0, 0, 0, 0},
        {"an INT_MAX width from the middle", 5, 3, kMax, kMax, 0, 0, 0, 0},
        {"from INT_MIN with INT_MAX extents", kMin, kMin, kMax, kMax, 0, 0, 0, 0},
        {"an INT_MAX extent ending on the surface", -(kMax - 10), -(kMax - 8), kMax, kMax, 0, 0, 0, 0},
        {"negative extents", 8, 8, -3, -2, 0, 0, 0, 0},
        {"zero width", 5, 5, 0, 2, 0, 0, 0, 0},
    };
    constexpr COLORREF kFill = RGB(1, 2, 3);
    for (int bpp : {24, 32})
        for (const Rects& r : cases) {
            Surface target(kWidth, kHeight, bpp);
            Paint(target, kWidth, kHeight, Before);
            target.dc.FillSolidRect(r.x, r.y, r.w, r.h, kFill);
            ExpectPixels(
                target,
                [&](int x, int y) {
                    const int64_t dx = int64_t{x} - r.x, dy = int64_t{y} - r.y;
                    return dx >= 0 && dy >= 0 && dx < r.w && dy < r.h ? kFill : Before(x, y);
                },
                std::string(r.what) + ", " + std::to_string(bpp) + " bits");
        }
}

// DrawDibDraw of a 9 x 7 picture: 1:1 the picture's own pixels, scaled (smoothly) a picture of one colour.
TEST(DrawLimits, DrawDibWritesTheModelsPixelsWhateverTheRectangles)
{
    struct Case {
        Rects r;
        bool accepted;
    } cases[] = {
        {{"1:1 clipped on the left", -3, 2, 9, 7, 0, 0, 9, 7}, true},
        {{"1:1 at x near INT_MAX", kMax - 2, 0, 9, 7, 0, 0, 9, 7}, true},
        {{"1:1 at y near INT_MAX", 0, kMax - 2, 9, 7, 0, 0, 9, 7}, true},
        {{"1:1 from INT_MIN", kMin, kMin, 9, 7, 0, 0, 9, 7}, true},
        {{"scaled, both at INT_MAX with INT_MAX extents", kMax, kMax, kMax, kMax, 0, 0, 9, 7}, true},
        {{"scaled, an INT_MAX extent ending on the surface", -(kMax - 10), -(kMax - 8), kMax, kMax, 0, 0, 9, 7}, true},
        {{"scaled, from INT_MIN, ending before the surface", kMin, kMin, kMax, kMax, 0, 0, 9, 7}, true},
        {{"scaled, 20000 x 20000 around the surface", -10000, -10000, 20000, 20000, 0, 0, 9, 7}, true},
        {{"scaled, 2e9 x 2e9 from one pixel", 0, 0, 2000000000, 2000000000, 4, 3, 1, 1}, true},
        {{"8000 x 8000 from the corner", 0, 0, 8000, 8000, 0, 0, 9, 7}, true},
        {{"source corner near INT_MAX", 0, 0, 4, 4, kMax - 1, kMax - 1, 4, 4}, false},
        {{"source corner at INT_MIN", 0, 0, 4, 4, kMin, kMin, 4, 4}, false},
        {{"source extents of INT_MAX", 0, 0, 4, 4, 2, 2, kMax, kMax}, false},
        {{"source reaching past its right edge", 0, 0, 4, 4, 6, 0, 4, 4}, false},
        {{"negative width", 5, 5, -3, 2, 0, 0, 3, 2}, false},
        {{"INT_MIN height", 5, 5, 3, kMin, 0, 0, 3, 2}, false},
        {{"zero width", 5, 5, 0, 2, 0, 0, 3, 2}, false},
    };
    HDRAWDIB dd = DrawDibOpen();
    for (int bpp : {24, 32})
        for (const Case& c : cases) {
            const Rects& r = c.r;
            const bool scaled = r.w != r.sw || r.h != r.sh;
            Picture picture(kSourceWidth, kSourceHeight, +1, 24, scaled);
            Surface target(kWidth, kHeight, bpp);
            Paint(target, kWidth, kHeight, Before);
            const std::string what = std::string(r.what) + ", " + std::to_string(bpp) + " bits";
            EXPECT_EQ(DrawDibDraw(dd, target.dc, r.x, r.y, r.w, r.h, &picture.header, picture.bits.data(), r.sx, r.sy,
                                  r.sw, r.sh, DDF_HALFTONE),
                      c.accepted ? TRUE : FALSE)
                << what;
            ExpectPixels(
                target,
                [&](int x, int y) {
                    int fx, fy;
                    if (!c.accepted || !SourceOf(r, x, y, kSourceWidth, kSourceHeight, fx, fy))
                        return Before(x, y);
                    return scaled ? Picture::kSolid : Picture::At(fx, fy);
                },
                what);
        }
    DrawDibClose(dd);
}

// The picture's header is what a caller could get wrong: sizes that no bitmap has are refused before any
// arithmetic on them.
TEST(DrawLimits, DrawDibRefusesPictureSizesPastTheBitmapLimit)
{
    const uint8_t bits[64] = {};
    HDRAWDIB dd = DrawDibOpen();
    Surface target(kWidth, kHeight);
    for (auto [width, height] : {std::pair{kMax, 1}, {1, kMin}, {1, kMax}, {16385, 1}}) {
        BITMAPINFOHEADER header{40, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        EXPECT_FALSE(DrawDibDraw(dd, target.dc, 0, 0, 4, 4, &header, bits, 0, 0, 1, 1, DDF_HALFTONE))
            << width << " x " << height;
    }
    DrawDibClose(dd);
}

// A smoothly scaled picture cut by the surface's edges shows exactly the pixels of the same picture drawn
// whole: only the visible part is scaled, from the same source positions.
TEST(DrawLimits, AScaledPictureCutByTheEdgesMatchesTheSamePictureDrawnWhole)
{
    struct Case {
        const char* what;
        int pictureWidth, pictureHeight, w, h;
    } cases[] = {
        {"up", 9, 7, 41, 33},
        {"down", 53, 37, 17, 13},
        {"up across, down along", 7, 40, 37, 11},
    };
    HDRAWDIB dd = DrawDibOpen();
    for (const Case& c : cases)
        for (int bpp : {24, 32}) {
            Picture picture(c.pictureWidth, c.pictureHeight, +1, 24, false);
            constexpr int kAt = 20;
            Surface whole(c.w + 2 * kAt, c.h + 2 * kAt, bpp);
            ASSERT_TRUE(DrawDibDraw(dd, whole.dc, kAt, kAt, c.w, c.h, &picture.header, picture.bits.data(), 0, 0,
                                    c.pictureWidth, c.pictureHeight, DDF_HALFTONE));
            for (auto [x, y] : {std::pair{-7, -5}, {-(c.w - 5), 3}, {kWidth - 6, kHeight - 4}, {3, -(c.h - 2)}}) {
                Surface cut(kWidth, kHeight, bpp);
                Paint(cut, kWidth, kHeight, Before);
                ASSERT_TRUE(DrawDibDraw(dd, cut.dc, x, y, c.w, c.h, &picture.header, picture.bits.data(), 0, 0,
                                        c.pictureWidth, c.pictureHeight, DDF_HALFTONE));
                ExpectPixels(
                    cut,
                    [&](int px, int py) {
                        const bool inside = px >= x && px < x + c.w && py >= y && py < y + c.h;
                        return inside ? whole.dc.GetPixel(px - x + kAt, py - y + kAt) : Before(px, py);
                    },
                    std::string(c.what) + " at " + std::to_string(x) + "," + std::to_string(y) + ", " +
                        std::to_string(bpp) + " bits");
            }
        }
    DrawDibClose(dd);
}

// A copy within one DC whose rectangles overlap reads every pixel before it is overwritten, whichever way
// the picture moves and whichever way the rows are stored.
TEST(DrawLimits, OverlappingCopiesWithinOneDcMoveThePictureWhole)
{
    const Rects cases[] = {
        {"down one row", 0, 1, kWidth, kHeight, 0, 0, 0, 0},
        {"up one row", 0, 0, kWidth, kHeight, 0, 1, 0, 0},
        {"right one column", 1, 0, kWidth, kHeight, 0, 0, 0, 0},
        {"left one column", 0, 0, kWidth, kHeight, 1, 0, 0, 0},
        {"down and right", 3, 3, 9, 6, 2, 2, 0, 0},
        {"up and left", 2, 2, 9, 6, 3, 3, 0, 0},
        {"up and right", 3, 1, 9, 6, 2, 2, 0, 0},
        {"down and left", 1, 3, 9, 6, 2, 2, 0, 0},
    };
    for (int bpp : {24, 32})
        for (const Rects& r : cases) {
            Surface s(kWidth, kHeight, bpp);
            Paint(s, kWidth, kHeight, Picture::At);
            ASSERT_TRUE(s.dc.BitBlt(r.x, r.y, r.w, r.h, &s.dc, r.sx, r.sy, SRCCOPY));
            Rects model = r;
            model.sw = r.w, model.sh = r.h;
            ExpectPixels(
                s,
                [&](int x, int y) {
                    int fx, fy;
                    return SourceOf(model, x, y, kWidth, kHeight, fx, fy) ? Picture::At(fx, fy) : Picture::At(x, y);
                },
                std::string(r.what) + ", " + std::to_string(bpp) + " bits");
        }
}

// Scan lines are counted from the start line given, whatever it is: lines past the DIB's height are not
// written, rows before or after the bitmap least of all.
TEST(DrawLimits, SetDibitsWritesOnlyTheLinesTheDibHas)
{
    struct Case {
        UINT start, lines;
        LONG height;
        int written;
    } cases[] = {
        {0, 2, -kHeight, 2},           {UINT(kHeight) - 1, 2, -kHeight, 1}, {0x80000000u, 1, -kHeight, 0},
        {0xFFFFFFFFu, 2, -kHeight, 0}, {0x80000000u, 1, kHeight, 0},
    };
    const Picture rows(kWidth, 2, -1, 24, false);
    for (const Case& c : cases) {
        Surface target(kWidth, kHeight, 24);
        Paint(target, kWidth, kHeight, Before);
        BITMAPINFO info{};
        info.bmiHeader = rows.header;
        info.bmiHeader.biHeight = c.height;
        const std::string what =
            std::to_string(c.start) + " + " + std::to_string(c.lines) + " of " + std::to_string(c.height);
        EXPECT_EQ(SetDIBits(nullptr, target.bitmap, c.start, c.lines, rows.bits.data(), &info, DIB_RGB_COLORS),
                  c.written)
            << what;
        ExpectPixels(
            target,
            [&](int x, int y) {
                // Top-down: scan line s is row s, and line i of the bits is scan line start + i.
                const int64_t line = int64_t{y} - c.start;
                return c.height < 0 && line >= 0 && line < c.written ? Picture::At(x, int(line)) : Before(x, y);
            },
            what);
    }
}

// Outlines and text boxes given by their edges, which may lie further apart than int spans: only what lies
// on the surface is drawn, and only the pixels on it are walked.
TEST(DrawLimits, FocusRectanglesEdgesAndTextBoxesOfAnyEdges)
{
    struct Case {
        const char* what;
        RECT r;
    } cases[] = {
        {"inside", {2, 3, 11, 9}},
        {"edges at the ends of int", {kMin, kMin, kMax, kMax}},
        {"left and right ends of int", {kMin, 2, kMax, 9}},
        {"a tall one from the surface's top", {1, 1, 12, 2105376}},
        {"right and bottom at INT_MIN", {kMin, kMin, kMin, kMin}},
    };
    constexpr COLORREF kLight = RGB(227, 227, 227), kDark = RGB(105, 105, 105);
    for (const Case& c : cases) {
        const int64_t left = c.r.left, top = c.r.top, right = int64_t{c.r.right} - 1, bottom = int64_t{c.r.bottom} - 1;
        const auto onEdge = [&](int x, int y) {
            return left <= right && top <= bottom && x >= left && x <= right && y >= top && y <= bottom &&
                   (x == left || x == right || y == top || y == bottom);
        };
        Surface focus(kWidth, kHeight);
        Paint(focus, kWidth, kHeight, Before);
        focus.dc.DrawFocusRect(&c.r);
        ExpectPixels(
            focus,
            [&](int x, int y) { return onEdge(x, y) && (x + y) % 2 == 0 ? Before(x, y) ^ 0xFFFFFF : Before(x, y); },
            std::string("focus rectangle, ") + c.what);

        // One raised outer line: light on the top and left sides, dark on the bottom and right ones, drawn after.
        Surface edge(kWidth, kHeight);
        Paint(edge, kWidth, kHeight, Before);
        RECT r = c.r;
        edge.dc.DrawEdge(&r, BDR_RAISEDOUTER, BF_RECT);
        ExpectPixels(
            edge,
            [&](int x, int y) {
                if (!onEdge(x, y))
                    return Before(x, y);
                return x == right || y == bottom ? kDark : kLight;
            },
            std::string("edge, ") + c.what);

        // Text in a box that Qt can hold is drawn; in one it cannot, refused.
        const bool held = right - left + 1 <= kMax && bottom - top + 1 <= kMax && c.r.right != kMin;
        Surface text(kWidth, kHeight);
        Paint(text, kWidth, kHeight, Before);
        r = c.r;
        EXPECT_EQ(text.dc.DrawText(L"ID", 2, &r, DT_SINGLELINE) > 0, held) << c.what;
        if (!held)
            ExpectPixels(text, Before, std::string("text, ") + c.what);
    }
}

// 16384 pixels a side, as DIB sections and bitmap files already have.
TEST(DrawLimits, BitmapsPastTheLimitAreRefused)
{
    struct Case {
        int w, h;
        bool made;
    } cases[] = {
        {16384, 1, true},    {1, 16384, true}, {16385, 1, false}, {1, 16385, false},
        {kMax, kMax, false}, {0, 4, false},    {4, kMin, false},
    };
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    for (const Case& c : cases) {
        CBitmap compatible, device;
        EXPECT_EQ(compatible.CreateCompatibleBitmap(&dc, c.w, c.h), c.made ? TRUE : FALSE) << c.w << " x " << c.h;
        EXPECT_EQ(compatible.GetSafeHandle() != nullptr, c.made) << c.w << " x " << c.h;
        EXPECT_EQ(device.CreateBitmap(c.w, c.h, 1, 32, nullptr), c.made ? TRUE : FALSE) << c.w << " x " << c.h;
        BITMAPINFO info{};
        info.bmiHeader = BITMAPINFOHEADER{40, c.w, c.h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
        EXPECT_EQ(section != nullptr, c.made) << c.w << " x " << c.h;
        DeleteObject(section);
    }
}

}  // namespace
