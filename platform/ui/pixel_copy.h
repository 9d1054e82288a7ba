// Whole-row pixel work between the layer's pixel stores: copies, fills, smooth scaling and YUV conversion,
// each pixel touched once, in buffers kept for the sizes in use. Rows are addressed top-down; a store kept
// bottom-up is walked with a negative step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "clip.h"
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

// A scaled picture drawn in part: the whole picture's size and where the drawn part's top-left corner lies in
// it (the part's size is the rectangle drawn into).
struct ScaledPart {
    int width = 0, height = 0;
    int x = 0, y = 0;
};

// The part of a store from (x, y), w x h, which must lie inside it.
PixelRect RectOf(BitmapData& data, int x, int y, int w, int h);
inline PixelRect RectOf(BitmapData& data, const Area& a)
{
    return RectOf(data, int(a.x), int(a.y), int(a.w), int(a.h));
}

// Copies between equal sizes; a 32-bit destination keeps its opaque fourth byte. Within one store the rows
// and pixels may overlap: each is read before it is overwritten.
void CopyPixels(const PixelRect& from, const PixelRect& to);
void FillPixels(const PixelRect& to, COLORREF colour);
// Copies a whole picture to (x, y) of a store, as much of it as falls inside.
void PlacePixels(const PixelRect& from, BitmapData& to, int x, int y);

// Smooth (bilinear) scaling. Only the part drawn is worked out, so the cost and the buffers go by what is
// drawn, not by the size the picture is scaled to. The buffers are kept for the sizes in use, so a stream of
// pictures of one size allocates nothing after the first.
class PixelScaler {
public:
    PixelScaler() = default;
    PixelScaler(const PixelScaler&) = delete;
    PixelScaler& operator=(const PixelScaler&) = delete;
    // The part of the picture scaled to part's size that lands on to.
    void Scale(const PixelRect& from, const PixelRect& to, const ScaledPart& part);
    // A YUV picture converted into the rectangle's pixels. Drawn whole, it is scaled to the rectangle's size
    // first when that differs (in its own planes: area-averaged when made smaller, bilinear when made
    // larger); drawn in part, it is converted first and its part scaled as an RGB picture is.
    void Convert(const PlanarPicture& from, const PixelRect& to, const ScaledPart& part);

private:
    static PixelRect Kept(std::vector<uint8_t>& store, int bpp, int w, int h);
    void ScaleKept(const PixelRect& source, const PixelRect& to, const ScaledPart& part);
    std::vector<uint8_t> source_;  // the picture in 32 bits, top-down
    std::vector<uint8_t> scaled_;  // the scaled part in 32 bits, top-down
    std::vector<uint8_t> planar_;  // a YUV picture scaled on its way to conversion
};

}  // namespace ui
