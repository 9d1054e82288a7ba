#include "pixel_rows.h"

#include <algorithm>
#include <cstring>

namespace {

uint8_t Clamp255(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// BT.601, limited range (Y 16..235, U and V 16..240), in 8-bit fixed point.
void YuvRowToBgr(const CImageData& image, int32_t y, uint8_t* bgr)
{
    const uint8_t* ys = image.planes[0] + int64_t(y) * image.Stride(0);
    const uint8_t* us = image.planes[1] + int64_t(y / 2) * image.Stride(1);
    const uint8_t* vs = image.planes[2] + int64_t(y / 2) * image.Stride(2);
    for (int32_t x = 0; x < image.width; ++x) {
        int c = 298 * (ys[x] - 16) + 128;
        int d = us[x / 2] - 128, e = vs[x / 2] - 128;
        bgr[3 * x + 0] = Clamp255((c + 516 * d) >> 8);
        bgr[3 * x + 1] = Clamp255((c - 100 * d - 208 * e) >> 8);
        bgr[3 * x + 2] = Clamp255((c + 409 * e) >> 8);
    }
}

}  // namespace

void UnpackRowBgr(const CImageData& image, int32_t y, uint8_t* bgr)
{
    if (image.format == kImageFormatYuv420)
        return YuvRowToBgr(image, y, bgr);
    const uint8_t* row = image.planes[0] + int64_t(y) * image.Stride(0);
    switch (image.format) {
    case kImageFormatBgr24:
        std::memcpy(bgr, row, size_t(image.width) * 3);
        break;
    case kImageFormatBgra32:
        for (int32_t x = 0; x < image.width; ++x)
            std::memcpy(bgr + 3 * x, row + 4 * x, 3);
        break;
    case kImageFormatRgb565:
        for (int32_t x = 0; x < image.width; ++x) {
            unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
            unsigned r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            bgr[3 * x + 0] = uint8_t((b << 3) | (b >> 2));
            bgr[3 * x + 1] = uint8_t((g << 2) | (g >> 4));
            bgr[3 * x + 2] = uint8_t((r << 3) | (r >> 2));
        }
        break;
    }
}

void PackRowBgr(const uint8_t* bgr, CImageData* image, int32_t y)
{
    uint8_t* row = image->planes[0] + int64_t(y) * image->Stride(0);
    switch (image->format) {
    case kImageFormatBgr24:
        std::memcpy(row, bgr, size_t(image->width) * 3);
        break;
    case kImageFormatBgra32:
        for (int32_t x = 0; x < image->width; ++x) {
            std::memcpy(row + 4 * x, bgr + 3 * x, 3);
            row[4 * x + 3] = 0;
        }
        break;
    case kImageFormatRgb565:
        for (int32_t x = 0; x < image->width; ++x) {
            unsigned v = ((bgr[3 * x + 2] >> 3) << 11) | ((bgr[3 * x + 1] >> 2) << 5) | (bgr[3 * x] >> 3);
            row[2 * x] = uint8_t(v);
            row[2 * x + 1] = uint8_t(v >> 8);
        }
        break;
    }
}
