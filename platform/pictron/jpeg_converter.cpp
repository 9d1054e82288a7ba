#include "jpeg_converter.h"

#include "jpeg_scans.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>
#include <turbojpeg.h>

#include <algorithm>
#include <vector>

namespace {

// The size a picture is drawn at when fitted into a box of boxWidth x boxHeight: whole, centred, as large
// as fits, never larger than itself.
struct Fitted {
    int width, height;
};

Fitted FittedSize(int width, int height, int32_t boxWidth, int32_t boxHeight)
{
    const double fit = std::min({double(boxWidth) / width, double(boxHeight) / height, 1.0});
    return {std::max(1, int(width * fit)), std::max(1, int(height * fit))};
}

// The smallest of the decoder's scales whose transform is a fast one (1/8, 1/4, 1/2: the others take a
// plain loop, and decoding at 3/8 cost as much as decoding whole) that still gives at least the size.
tjscalingfactor ScaleFor(int width, int height, Fitted drawn)
{
    for (int denom : {8, 4, 2}) {
        const tjscalingfactor f{1, denom};
        if (TJSCALED(width, f) >= drawn.width && TJSCALED(height, f) >= drawn.height)
            return f;
    }
    return tjscalingfactor{1, 1};
}

// A 4:2:0 JPEG decoded to its planes at the chosen scale, area-averaged in them to the drawn size and
// converted to BGR with the JPEG's own (full-range) colour matrix: the decoder neither upsamples the
// colour nor converts it at the larger size, which is most of its work.
bool DecodePlanes(tjhandle tj, int32_t size, const uint8_t* bytes, int width, int height, Fitted drawn, CImageData* out)
{
    // The decoder's planes: luma padded to whole chroma samples.
    int strides[3], rows[3];
    for (int i = 0; i < 3; ++i) {
        strides[i] = tjPlaneWidth(i, width, TJSAMP_420);
        rows[i] = tjPlaneHeight(i, height, TJSAMP_420);
    }
    const int dcw = (drawn.width + 1) / 2, dch = (drawn.height + 1) / 2;
    const size_t luma = size_t(strides[0]) * rows[0], chroma = size_t(strides[1]) * rows[1];
    thread_local std::vector<uint8_t> planes;
    planes.resize(luma + 2 * chroma + size_t(drawn.width) * drawn.height + 2 * size_t(dcw) * dch);
    unsigned char* decoded[3] = {planes.data(), planes.data() + luma, planes.data() + luma + chroma};
    uint8_t* sy = decoded[2] + chroma;
    uint8_t* su = sy + size_t(drawn.width) * drawn.height;
    uint8_t* sv = su + size_t(dcw) * dch;
    if (tjDecompressToYUVPlanes(tj, bytes, static_cast<unsigned long>(size), decoded, width, strides, height,
                                TJFLAG_STOPONWARNING) != 0)
        return false;
    libyuv::I420Scale(decoded[0], strides[0], decoded[1], strides[1], decoded[2], strides[2], width, height, sy,
                      drawn.width, su, dcw, sv, dcw, drawn.width, drawn.height, libyuv::kFilterBox);
    return libyuv::J420ToRGB24(sy, drawn.width, su, dcw, sv, dcw, out->planes[0], out->Stride(0), drawn.width,
                               drawn.height) == 0;
}

// Into out as it is when it has the size already, else into new storage.
bool Sized(CImageData* out, int width, int height)
{
    if (!out->IsEmpty() && out->width == width && out->height == height && out->format == kImageFormatBgr24)
        return true;
    return out->ImageData(nullptr, nullptr, nullptr, width, height, kImageFormatBgr24, true);
}

int32_t Decompress(int32_t size, const uint8_t* bytes, int32_t boxWidth, int32_t boxHeight, CImageData* out)
{
    if (!bytes || size <= 0) {
        out->Clear();
        return -1;
    }
    tjhandle tj = tjInitDecompress();
    if (!tj) {
        out->Clear();
        return -1;
    }
    bool decoded = false;
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    // The size is checked from the header alone: a few hundred bytes can claim a picture of hundreds of
    // megabytes, which would otherwise be allocated and cleared before the first pixel is read. The scans
    // are counted from the markers alone: each is a pass over the whole picture, though it may take only
    // a few bytes.
    if (tjDecompressHeader3(tj, bytes, static_cast<unsigned long>(size), &w, &h, &subsamp, &colorspace) == 0 &&
        w <= CJpegConverter::kMaxWidth && h <= CJpegConverter::kMaxHeight &&
        CountJpegScans(bytes, size_t(size), CJpegConverter::kMaxScans + 1) <= CJpegConverter::kMaxScans) {
        // Warnings (data cut short, bad restart markers) count as failures: the picture would be
        // partly grey, and the caller is better off knowing the image is broken.
        if (boxWidth > 0 && boxHeight > 0) {
            const Fitted drawn = FittedSize(w, h, boxWidth, boxHeight);
            const tjscalingfactor scale = ScaleFor(w, h, drawn);
            const int sw = TJSCALED(w, scale), sh = TJSCALED(h, scale);
            if (subsamp == TJSAMP_420 && colorspace == TJCS_YCbCr)
                decoded = Sized(out, drawn.width, drawn.height) && DecodePlanes(tj, size, bytes, sw, sh, drawn, out);
            else
                decoded =
                    Sized(out, sw, sh) && tjDecompress2(tj, bytes, static_cast<unsigned long>(size), out->planes[0], sw,
                                                        out->Stride(0), sh, TJPF_BGR, TJFLAG_STOPONWARNING) == 0;
        } else {
            decoded = Sized(out, w, h) && tjDecompress2(tj, bytes, static_cast<unsigned long>(size), out->planes[0], w,
                                                        out->Stride(0), h, TJPF_BGR, TJFLAG_STOPONWARNING) == 0;
        }
    }
    if (!decoded)
        out->Clear();
    tjDestroy(tj);
    return decoded ? 0 : -1;
}

}  // namespace

int32_t CJpegConverter::Decode(int32_t size, const uint8_t* bytes, CImageData* out)
{
    if (!out)
        return -1;
    out->Clear();
    return Decompress(size, bytes, 0, 0, out);
}

int32_t CJpegConverter::DecodeToFit(int32_t size, const uint8_t* bytes, int32_t boxWidth, int32_t boxHeight,
                                    CImageData* out)
{
    return out ? Decompress(size, bytes, boxWidth, boxHeight, out) : -1;
}
