#include "img_data_convert.h"

#include <cstddef>
#include <vector>

#include <libyuv/convert_argb.h>

#include "pixel_rows.h"

int32_t CImgDataConvert::ConvertFormat(const CImageData& src, CImageData* dst)
{
    if (!dst || src.IsEmpty() || dst->IsEmpty() || BytesPerPixel(dst->format) == 0 || src.width != dst->width ||
        src.height != dst->height) {
        return -1;
    }
    if (src.format == kImageFormatYuv420 && dst->format == kImageFormatBgr24)
        return libyuv::I420ToRGB24(src.planes[0], src.Stride(0), src.planes[1], src.Stride(1), src.planes[2],
                                   src.Stride(2), dst->planes[0], dst->Stride(0), src.width, src.height) == 0
                   ? 0
                   : -1;
    std::vector<uint8_t> row(size_t(src.width) * 3);
    for (int32_t y = 0; y < src.height; ++y) {
        UnpackRowBgr(src, y, row.data());
        PackRowBgr(row.data(), dst, y);
    }
    return 0;
}

namespace {

int32_t CopyOrConvert(const CImageData& src, CImageData* dst)
{
    if (!dst || src.IsEmpty())
        return -1;
    if (dst->IsEmpty() || dst->format == src.format) {
        *dst = src;
        return 0;
    }
    return CImgDataConvert::ConvertFormat(src, dst);
}

}  // namespace

int32_t CImgDataConvert::ConvertBmp(const CImageData& src, CImageData* dst) { return CopyOrConvert(src, dst); }

int32_t CImgDataConvert::ConvertRaw(const CImageData& src, CImageData* dst) { return CopyOrConvert(src, dst); }
