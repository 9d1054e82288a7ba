// libFuzzer target for the image library: a JPEG from the input (as a detection image from a camera, of any
// claimed size; also decoded small, as for a preview) or a small picture of the input's bytes in a format it
// chooses, then, for pictures up to 128 x 128, every conversion the programs make (bitmap for drawing, raw
// rows, each RGB format) and a crop and scale with the input's centre and scale.
#include "fuzz_budget.h"
#include "image_operater.h"
#include "img_data_convert.h"
#include "jpeg_converter.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kFormats[] = {kImageFormatYuv420, kImageFormatBgr24, kImageFormatBgra32, kImageFormatRgb565};
constexpr int64_t kMaxConvertedPixels = 128 * 128;

struct Input {
    const uint8_t* p;
    size_t left;
    uint8_t byte() { return left ? (--left, *p++) : 0; }
};

// A picture of the input's bytes: the plane sizes come from the library, the bytes from the input.
bool RawPicture(Input& in, CImageData* image)
{
    const int32_t width = in.byte() % 48 + 1, height = in.byte() % 48 + 1;
    const int32_t format = kFormats[in.byte() % 4];
    if (!image->ImageData(nullptr, nullptr, nullptr, width, height, format, true))
        return false;
    for (int32_t plane = 0; plane < 3; ++plane) {
        const size_t n = std::min(size_t(std::max(image->Size(plane), 0)), in.left);
        if (n > 0 && image->planes[plane]) {
            std::memcpy(image->planes[plane], in.p, n);
            in.p += n;
            in.left -= n;
        }
    }
    return true;
}

// The size a JPEG's header claims; 0 x 0 when there is no header to read.
struct Claim {
    int width = 0, height = 0;
};

Claim ClaimedSize(const Input& in)
{
    Claim claim;
    int subsamp = 0, colorspace = 0;
    tjhandle tj = tjInitDecompress();
    if (tj && tjDecompressHeader3(tj, in.p, static_cast<unsigned long>(in.left), &claim.width, &claim.height, &subsamp,
                                  &colorspace) != 0)
        claim = {};
    if (tj)
        tjDestroy(tj);
    return claim;
}

// Claims past the camera's frame must be refused from the header, at no cost.
bool Oversized(const Claim& c) { return c.width > CJpegConverter::kMaxWidth || c.height > CJpegConverter::kMaxHeight; }

bool Decoded(const Input& in, CImageData* image)
{
    const Claim claim = ClaimedSize(in);
    const int32_t result = CJpegConverter::Decode(int32_t(in.left), in.p, image);
    if (Oversized(claim) && (result != -1 || !image->IsEmpty()))
        __builtin_trap();  // a picture larger than a camera sends got through
    // The same bytes decoded small, as for the registration preview (the decoder's scaled transforms).
    CImageData small;
    if (CJpegConverter::DecodeToFit(int32_t(in.left), in.p, 24, 16, &small) == 0 && Oversized(claim))
        __builtin_trap();
    return result == 0;
}

}  // namespace

void FuzzOne(const uint8_t* data, size_t size)
{
    Input in{data, size};
    const uint8_t mode = in.byte();
    const int32_t cx = int8_t(in.byte()) * 4, cy = int8_t(in.byte()) * 4;
    const double scale = double(in.byte() % 64) / 16.0;
    CImageData source;
    if (mode & 1) {
        if (!RawPicture(in, &source))
            return;
    } else if (!Decoded(in, &source)) {
        return;
    }
    // The conversions go through the same rows at every size, and their cost under the sanitizers grows
    // with it: a decoded picture larger than 128 x 128 has already shown the decoder what it came for.
    if (int64_t{source.width} * source.height > kMaxConvertedPixels)
        return;
    CImageData bitmap, raw;
    CImgDataConvert::ConvertBmp(source, &bitmap);
    CImgDataConvert::ConvertRaw(source, &raw);
    for (int32_t format : kFormats) {
        CImageData converted(nullptr, nullptr, nullptr, std::max(source.width, 1), std::max(source.height, 1), format,
                             false);
        CImgDataConvert::ConvertFormat(source, &converted);
    }
    CImageData thumbnail(nullptr, nullptr, nullptr, 64, 64, kFormats[1 + mode / 2 % 3], false);
    CImageOperater::OperateImage(source, cx, cy, scale, 0.0, &thumbnail);
}
