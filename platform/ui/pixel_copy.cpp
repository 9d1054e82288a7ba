#include "pixel_copy.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <pixman.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cstring>

namespace ui {

namespace {

// 32-bit device pixels carry an opaque fourth byte so that Qt shows them as they are.
void MakeOpaque(uint8_t* row, int width)
{
    for (int x = 0; x < width; ++x)
        row[4 * x + 3] = 0xFF;
}

}  // namespace

PixelRect RectOf(BitmapData& data, int x, int y, int w, int h)
{
    PixelRect r;
    r.top = data.Pixel(x, y);
    r.step = data.bottomUp ? -std::ptrdiff_t(data.stride) : std::ptrdiff_t(data.stride);
    r.bpp = data.bpp;
    r.width = w;
    r.height = h;
    return r;
}

bool ClipCopy(int dstWidth, int dstHeight, int& x, int& y, int& w, int& h, int srcWidth, int srcHeight, int& sx,
              int& sy)
{
    // Each edge moves in by what lies outside either side.
    const int left = std::max({0, -x, -sx}), top = std::max({0, -y, -sy});
    const int right = std::min({x + w, dstWidth, x + (srcWidth - sx)});
    const int bottom = std::min({y + h, dstHeight, y + (srcHeight - sy)});
    x += left, sx += left, y += top, sy += top;
    w = right - x;
    h = bottom - y;
    return w > 0 && h > 0;
}

void CopyPixels(const PixelRect& from, const PixelRect& to)
{
    const int w = std::min(from.width, to.width), h = std::min(from.height, to.height);
    if (w <= 0 || h <= 0)
        return;
    if (from.bpp == 24 && to.bpp == 32) {
        libyuv::RGB24ToARGB(from.top, int(from.step), to.top, int(to.step), w, h);
        return;
    }
    if (from.bpp == 32 && to.bpp == 24) {
        libyuv::ARGBToRGB24(from.top, int(from.step), to.top, int(to.step), w, h);
        return;
    }
    const size_t bytes = size_t(w) * size_t(from.bpp / 8);
    for (int row = 0; row < h; ++row) {
        uint8_t* target = to.top + to.step * row;
        std::memcpy(target, from.top + from.step * row, bytes);
        if (to.bpp == 32)
            MakeOpaque(target, w);
    }
}

void FillPixels(const PixelRect& to, COLORREF colour)
{
    if (to.width <= 0 || to.height <= 0)
        return;
    const int bytesPerPixel = to.bpp / 8;
    uint8_t* first = to.top;
    for (int x = 0; x < to.width; ++x) {
        uint8_t* p = first + x * bytesPerPixel;
        p[0] = uint8_t(GetBValue(colour));
        p[1] = uint8_t(GetGValue(colour));
        p[2] = uint8_t(GetRValue(colour));
        if (bytesPerPixel == 4)
            p[3] = 0xFF;
    }
    const size_t bytes = size_t(to.width) * size_t(bytesPerPixel);
    for (int row = 1; row < to.height; ++row)
        std::memcpy(first + to.step * row, first, bytes);
}

void PlacePixels(const PixelRect& from, BitmapData& to, int x, int y)
{
    int w = from.width, h = from.height, sx = 0, sy = 0;
    if (!ClipCopy(to.width, to.height, x, y, w, h, from.width, from.height, sx, sy))
        return;
    PixelRect part = from;
    part.top += part.step * sy + std::ptrdiff_t(sx) * (part.bpp / 8);
    part.width = w;
    part.height = h;
    CopyPixels(part, RectOf(to, x, y, w, h));
}

PixelRect PixelScaler::Kept(std::vector<uint8_t>& store, int bpp, int w, int h)
{
    const int stride = RowBytes(w, bpp);
    store.resize(size_t(stride) * size_t(h));
    return PixelRect{store.data(), stride, bpp, w, h};
}

PixelRect PixelScaler::Scratch(int bpp, int w, int h) { return Kept(scratch_, bpp, w, h); }

// Bilinear, by pixman on 32-bit pixels, its fast path: a fifth of the time of area averaging by libswscale,
// which has no fast path for 24-bit pixels, and a uniform area keeps its colour exactly, which libyuv's
// filters do not (their weights add up to 127/128: 200 becomes 198). Both ends go through buffers of our own,
// kept for the sizes in use, so either row order and depth is one row conversion.
void PixelScaler::Scale(const PixelRect& from, const PixelRect& to)
{
    if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0)
        return;
    const PixelRect source = Kept(source_, 32, from.width, from.height);
    const PixelRect scaled = Kept(scaled_, 32, to.width, to.height);
    CopyPixels(from, source);
    pixman_image_t* in = pixman_image_create_bits(PIXMAN_x8r8g8b8, source.width, source.height,
                                                  reinterpret_cast<uint32_t*>(source.top), int(source.step));
    pixman_image_t* out = pixman_image_create_bits(PIXMAN_x8r8g8b8, scaled.width, scaled.height,
                                                   reinterpret_cast<uint32_t*>(scaled.top), int(scaled.step));
    if (in && out) {
        pixman_transform_t toSource;
        pixman_transform_init_scale(&toSource, pixman_double_to_fixed(double(from.width) / to.width),
                                    pixman_double_to_fixed(double(from.height) / to.height));
        pixman_image_set_transform(in, &toSource);
        pixman_image_set_filter(in, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        // The edge pixels stand for what lies beyond them, so the border is not blended with black.
        pixman_image_set_repeat(in, PIXMAN_REPEAT_PAD);
        pixman_image_composite32(PIXMAN_OP_SRC, in, nullptr, out, 0, 0, 0, 0, 0, 0, to.width, to.height);
        CopyPixels(scaled, to);
    }
    if (in)
        pixman_image_unref(in);
    if (out)
        pixman_image_unref(out);
}

// libyuv scales and converts a video picture several times faster than libswscale's area averaging in
// BGR, which took 4.4 ms for a 640 x 360 frame drawn at twice its size (ui_bench, UpscaleI420_*).
void PixelScaler::Convert(const PlanarPicture& from, const PixelRect& to)
{
    if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0 || (to.bpp != 24 && to.bpp != 32))
        return;
    PlanarPicture source = from;
    if (from.width != to.width || from.height != to.height) {
        const int lumaBytes = to.width * to.height, chromaWidth = (to.width + 1) / 2;
        const int chromaBytes = chromaWidth * ((to.height + 1) / 2);
        planar_.resize(size_t(lumaBytes) + 2 * size_t(chromaBytes));
        source.planes[0] = planar_.data();
        source.planes[1] = planar_.data() + lumaBytes;
        source.planes[2] = planar_.data() + lumaBytes + chromaBytes;
        source.strides[0] = to.width;
        source.strides[1] = source.strides[2] = chromaWidth;
        source.width = to.width;
        source.height = to.height;
        libyuv::I420Scale(from.planes[0], from.strides[0], from.planes[1], from.strides[1], from.planes[2],
                          from.strides[2], from.width, from.height, planar_.data(), source.strides[0],
                          planar_.data() + lumaBytes, chromaWidth, planar_.data() + lumaBytes + chromaBytes,
                          chromaWidth, to.width, to.height, libyuv::kFilterBox);
    }
    const auto convert = to.bpp == 24 ? &libyuv::I420ToRGB24 : &libyuv::I420ToARGB;
    convert(source.planes[0], source.strides[0], source.planes[1], source.strides[1], source.planes[2],
            source.strides[2], to.top, int(to.step), to.width, to.height);
}

}  // namespace ui
