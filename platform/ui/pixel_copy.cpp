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
    // Rows move in the order that reads each one before it is overwritten: from the last row when the
    // destination lies further along the rows' step than the source (two rectangles of one store; between
    // stores either order will do), and each row with memmove for rows that overlap themselves.
    const bool lastFirst = (to.top > from.top) == (to.step > 0);
    for (int i = 0; i < h; ++i) {
        const int row = lastFirst ? h - 1 - i : i;
        uint8_t* target = to.top + to.step * row;
        std::memmove(target, from.top + from.step * row, bytes);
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

// Bilinear, by pixman on 32-bit pixels, its fast path: a fifth of the time of area averaging by libswscale,
// which has no fast path for 24-bit pixels, and a uniform area keeps its colour exactly, which libyuv's
// filters do not (their weights add up to 127/128: 200 becomes 198). Both ends go through buffers of our own,
// kept for the sizes in use, so either row order and depth is one row conversion.
void PixelScaler::Scale(const PixelRect& from, const PixelRect& to, const ScaledPart& part)
{
    if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0)
        return;
    const PixelRect source = Kept(source_, 32, from.width, from.height);
    CopyPixels(from, source);
    ScaleKept(source, to, part);
}

void PixelScaler::ScaleKept(const PixelRect& source, const PixelRect& to, const ScaledPart& part)
{
    const PixelRect scaled = Kept(scaled_, 32, to.width, to.height);
    pixman_image_t* in = pixman_image_create_bits(PIXMAN_x8r8g8b8, source.width, source.height,
                                                  reinterpret_cast<uint32_t*>(source.top), int(source.step));
    pixman_image_t* out = pixman_image_create_bits(PIXMAN_x8r8g8b8, scaled.width, scaled.height,
                                                   reinterpret_cast<uint32_t*>(scaled.top), int(scaled.step));
    if (in && out) {
        // Source pixels per destination pixel in pixman's 16.16 fixed point, at least its smallest step: a
        // zoom past 65536 times would otherwise stay on the corner pixel.
        const pixman_fixed_t stepX = std::max(pixman_double_to_fixed(double(source.width) / part.width), 1);
        const pixman_fixed_t stepY = std::max(pixman_double_to_fixed(double(source.height) / part.height), 1);
        pixman_transform_t toSource;
        pixman_transform_init_scale(&toSource, stepX, stepY);
        // The part starts part.x steps into the picture, so each pixel is sampled where it is when the whole
        // picture is drawn; a start past the picture's far edge, where every position shows the edge pixels,
        // is held at the edge, as pixman's coordinates end at 2^15.
        toSource.matrix[0][2] = pixman_fixed_t(std::min(int64_t{stepX} * part.x, int64_t{source.width} << 16));
        toSource.matrix[1][2] = pixman_fixed_t(std::min(int64_t{stepY} * part.y, int64_t{source.height} << 16));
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
void PixelScaler::Convert(const PlanarPicture& from, const PixelRect& to, const ScaledPart& part)
{
    if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0 || (to.bpp != 24 && to.bpp != 32))
        return;
    if (part.x != 0 || part.y != 0 || part.width != to.width || part.height != to.height) {
        const PixelRect converted = Kept(source_, 32, from.width, from.height);
        libyuv::I420ToARGB(from.planes[0], from.strides[0], from.planes[1], from.strides[1], from.planes[2],
                           from.strides[2], converted.top, int(converted.step), from.width, from.height);
        ScaleKept(converted, to, part);
        return;
    }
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
