#include "image_operater.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "pixel_rows.h"

int32_t CImageOperater::OperateImage(const CImageData& src, int32_t cx, int32_t cy, double scale, double angle,
                                     CImageData* dst)
{
    if (!dst || src.IsEmpty() || dst->IsEmpty() || BytesPerPixel(dst->format) == 0 || !std::isfinite(scale) ||
        scale <= 0 || !std::isfinite(angle)) {
        return -1;
    }
    const int32_t sw = src.width, sh = src.height;
    std::vector<uint8_t> pixels(size_t(sw) * sh * 3);
    for (int32_t y = 0; y < sh; ++y)
        UnpackRowBgr(src, y, pixels.data() + size_t(y) * sw * 3);

    const double radians = angle * std::numbers::pi / 180.0;
    const double c = std::cos(radians) / scale, s = std::sin(radians) / scale;
    const double halfW = dst->width / 2.0, halfH = dst->height / 2.0;
    std::vector<uint8_t> row(size_t(dst->width) * 3);
    for (int32_t y = 0; y < dst->height; ++y) {
        for (int32_t x = 0; x < dst->width; ++x) {
            // Pixel centres: destination pixel (x, y) covers [x, x + 1); (cx, cy) is a point between
            // source pixels, as a crop box's centre is.
            double dx = x + 0.5 - halfW, dy = y + 0.5 - halfH;
            double sx = cx + c * dx - s * dy, sy = cy + s * dx + c * dy;
            uint8_t* out = row.data() + 3 * x;
            if (sx < 0 || sy < 0 || sx >= sw || sy >= sh) {
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            double fx = std::max(sx - 0.5, 0.0), fy = std::max(sy - 0.5, 0.0);
            int32_t x0 = int32_t(fx), y0 = int32_t(fy);
            int32_t x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
            double ax = fx - x0, ay = fy - y0;
            const uint8_t* p00 = pixels.data() + (size_t(y0) * sw + x0) * 3;
            const uint8_t* p01 = pixels.data() + (size_t(y0) * sw + x1) * 3;
            const uint8_t* p10 = pixels.data() + (size_t(y1) * sw + x0) * 3;
            const uint8_t* p11 = pixels.data() + (size_t(y1) * sw + x1) * 3;
            for (int k = 0; k < 3; ++k) {
                double top = p00[k] + (p01[k] - p00[k]) * ax;
                double bottom = p10[k] + (p11[k] - p10[k]) * ax;
                out[k] = uint8_t(std::lround(top + (bottom - top) * ay));
            }
        }
        PackRowBgr(row.data(), dst, y);
    }
    return 0;
}
