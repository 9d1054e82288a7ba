#include "jpeg_converter.h"

#include <turbojpeg.h>

int32_t CJpegConverter::Decode(int32_t size, const uint8_t* bytes, CImageData* out)
{
    if (!out)
        return -1;
    out->Clear();
    if (!bytes || size <= 0)
        return -1;
    tjhandle tj = tjInitDecompress();
    if (!tj)
        return -1;
    int32_t result = -1;
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    // The size is checked from the header alone: a few hundred bytes can claim a picture of hundreds of
    // megabytes, which would otherwise be allocated and cleared before the first pixel is read.
    if (tjDecompressHeader3(tj, bytes, static_cast<unsigned long>(size), &w, &h, &subsamp, &colorspace) == 0 &&
        w <= kMaxWidth && h <= kMaxHeight && out->ImageData(nullptr, nullptr, nullptr, w, h, kImageFormatBgr24, true)) {
        // Warnings (data cut short, bad restart markers) count as failures: the picture would be
        // partly grey, and the caller is better off knowing the image is broken.
        if (tjDecompress2(tj, bytes, static_cast<unsigned long>(size), out->planes[0], w, out->Stride(0), h, TJPF_BGR,
                          TJFLAG_STOPONWARNING) == 0) {
            result = 0;
        }
    }
    if (result != 0)
        out->Clear();
    tjDestroy(tj);
    return result;
}
