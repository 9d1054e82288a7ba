// libFuzzer target for the image library: a JPEG from the input (as a detection image from a camera) or a
// small picture of the input's bytes in a format it chooses, then every conversion the programs make
// (bitmap for drawing, raw rows, each RGB format) and a crop and scale with the input's centre and scale.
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

// Larger pictures cost in proportion to their size, and a few hundred bytes can claim a tall one (a plain
// picture compresses to almost nothing): they are left out before decoding, as their cost says nothing
// about the decoder. The camera's own images are checked by size elsewhere.
constexpr int64_t kMaxPixels = 128 * 128;

bool SmallJpeg(const Input& in)
{
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    const bool read =
        tj && tjDecompressHeader3(tj, in.p, static_cast<unsigned long>(in.left), &w, &h, &subsamp, &colorspace) == 0;
    if (tj)
        tjDestroy(tj);
    return read && int64_t{w} * h <= kMaxPixels;
}

}  // namespace

// Every input is a picture that goes through six whole-picture conversions and a scale, and a JPEG also
// through the decoder's set-up: up to 8 ms of the fuzz build's instrumented code for the largest pictures
// let in, which a machine running two suites at once stretched past 10 ms. A loop that runs away costs
// far more.
double FuzzBudgetMs() { return 25.0; }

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
    } else if (!SmallJpeg(in) || CJpegConverter::Decode(int32_t(in.left), in.p, &source) != 0) {
        return;
    }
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
