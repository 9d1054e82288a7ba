// Pixel storage behind bitmaps, DIB sections and window surfaces, with the lock that guards it.
#pragma once

#include <QImage>
#include <QTransform>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win_types.h"

namespace ui {

// The largest side of a bitmap, a DIB section, a bitmap file or a picture drawn: many times what the screens and
// pictures of the programs need (pictures are at most 1920 x 1080), and a 32-bit bitmap of it is 1 GiB. Sizes
// past it are refused with the call's failure result.
constexpr int kMaxBitmapSide = 16384;
inline bool BitmapSizeAllowed(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= kMaxBitmapSide && height <= kMaxBitmapSide;
}

struct BitmapData {
    int width = 0;
    int height = 0;
    int bpp = 32;           // 24 (DIB sections) or 32 (device bitmaps, window surfaces)
    int stride = 0;         // bytes per stored row, a multiple of 4
    bool bottomUp = false;  // rows stored from the bottom, as in a DIB with positive height
    std::vector<uint8_t> bits;
    // Worker and library threads draw into off-screen images that the UI thread copies from.
    std::recursive_mutex lock;

    static std::shared_ptr<BitmapData> Make(int width, int height, int bpp, bool bottomUp);

    bool Contains(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // Pixel at (x, y) counted from the top-left corner whatever the storage order.
    uint8_t* Pixel(int x, int y)
    {
        int row = bottomUp ? height - 1 - y : y;
        return bits.data() + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * (bpp / 8);
    }
    COLORREF Get(int x, int y)
    {
        const uint8_t* p = Pixel(x, y);
        return RGB(p[2], p[1], p[0]);
    }
    void Set(int x, int y, COLORREF c)
    {
        uint8_t* p = Pixel(x, y);
        p[0] = static_cast<uint8_t>(GetBValue(c));
        p[1] = static_cast<uint8_t>(GetGValue(c));
        p[2] = static_cast<uint8_t>(GetRValue(c));
    }
    // A QImage over the same memory (rows in storage order) for drawing with QPainter.
    QImage View();
    // Maps top-down drawing coordinates onto the storage rows.
    QTransform StorageTransform() const;
    // A top-down copy for display and screenshots.
    QImage ToImage();
};

// Reads a 24- or 32-bit uncompressed BMP file into a device bitmap; null for anything else.
std::shared_ptr<BitmapData> ReadBmpFile(const std::string& path);

// Bytes per row of a bitmap with the given width and depth, rounded up to 4 bytes.
inline int RowBytes(int width, int bpp) { return ((width * bpp + 31) / 32) * 4; }

}  // namespace ui
