// Whole-row pixel work between the layer's pixel stores: copies, fills, smooth scaling and YUV conversion,
// each pixel touched once, in buffers kept for the sizes in use. Rows are addressed top-down; a store kept
// bottom-up is walked with a negative step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "surface.h"

namespace ui {

// A rectangle of 24- or 32-bit pixels: its top row's first pixel and the step from one row to the next.
struct PixelRect {
    uint8_t* top = nullptr;
    std::ptrdiff_t step = 0;
    int bpp = 24;
    int width = 0;
    int height = 0;
};

// A YUV 4:2:0 picture: full-size luma, chroma halved both ways (rounded up), each plane with its row step.
struct PlanarPicture {
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    int width = 0;
    int height = 0;
};

// The part of a store from (x, y), w x h, which must lie inside it.
PixelRect RectOf(BitmapData& data, int x, int y, int w, int h);
// Narrows a copy of w x h pixels from (sx, sy) of a source to (x, y) of a destination to what lies inside
// both; false when nothing does.
bool ClipCopy(int dstWidth, int dstHeight, int& x, int& y, int& w, int& h, int srcWidth, int srcHeight, int& sx,
              int& sy);

// Copies between equal sizes; a 32-bit destination keeps its opaque fourth byte.
void CopyPixels(const PixelRect& from, const PixelRect& to);
void FillPixels(const PixelRect& to, COLORREF colour);
// Copies a whole picture to (x, y) of a store, as much of it as falls inside.
void PlacePixels(const PixelRect& from, BitmapData& to, int x, int y);

// Smooth (bilinear) scaling. Its buffers are kept for the sizes in use, so a stream of pictures of one size
// allocates nothing after the first.
class PixelScaler {
public:
    PixelScaler() = default;
    PixelScaler(const PixelScaler&) = delete;
    PixelScaler& operator=(const PixelScaler&) = delete;
    void Scale(const PixelRect& from, const PixelRect& to);
    // A YUV picture converted into the rectangle's pixels, scaled to its size first when it differs (in
    // its own planes: area-averaged when made smaller, bilinear when made larger).
    void Convert(const PlanarPicture& from, const PixelRect& to);
    // A w x h rectangle of the given depth in storage of the scaler's own (valid until the next call).
    PixelRect Scratch(int bpp, int w, int h);

private:
    static PixelRect Kept(std::vector<uint8_t>& store, int bpp, int w, int h);
    std::vector<uint8_t> source_;  // the picture in 32 bits, top-down
    std::vector<uint8_t> scaled_;  // the scaled picture in 32 bits, top-down
    std::vector<uint8_t> planar_;  // a YUV picture scaled on its way to conversion
    std::vector<uint8_t> scratch_;
};

}  // namespace ui
