#include "image_data.h"

#include <cstring>

namespace {

// Larger images come only from a broken header; refusing them keeps every size within int32.
constexpr int32_t kMaxSide = 16384;
constexpr int64_t kMaxBytes = 256 * 1024 * 1024;

bool IsKnownFormat(int32_t format) { return format == kImageFormatYuv420 || BytesPerPixel(format) != 0; }

}  // namespace

int32_t BytesPerPixel(int32_t format)
{
    switch (format) {
    case kImageFormatBgr24:
        return 3;
    case kImageFormatBgra32:
        return 4;
    case kImageFormatRgb565:
        return 2;
    default:
        return 0;
    }
}

CImageData::CImageData() = default;

CImageData::CImageData(const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2, int32_t width,
                       int32_t height, int32_t format, bool flag)
{
    ImageData(plane0, plane1, plane2, width, height, format, flag);
}

CImageData::CImageData(const CImageData& other) { *this = other; }

CImageData& CImageData::operator=(const CImageData& other)
{
    if (this != &other) {
        width = other.width;
        height = other.height;
        format = other.format;
        storage_ = other.storage_;
        Layout();
    }
    return *this;
}

CImageData::~CImageData() = default;

bool CImageData::ImageData(const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2, int32_t w, int32_t h,
                           int32_t fmt, bool /*flag*/)
{
    Clear();
    if (!IsKnownFormat(fmt) || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return false;
    width = w;
    height = h;
    format = fmt;
    Layout();
    int64_t total = int64_t(sizes_[0]) + sizes_[1] + sizes_[2];
    if (total > kMaxBytes) {
        Clear();
        return false;
    }
    storage_.assign(size_t(total), 0);
    Layout();
    const uint8_t* sources[3] = {plane0, plane1, plane2};
    for (int i = 0; i < 3; ++i) {
        if (sources[i] && planes[i])
            std::memcpy(planes[i], sources[i], size_t(sizes_[i]));
    }
    return true;
}

void CImageData::Clear()
{
    storage_.clear();
    width = height = format = 0;
    Layout();
}

// Recomputes strides, sizes and plane pointers from width, height, format and the storage.
void CImageData::Layout()
{
    for (int i = 0; i < 3; ++i) {
        planes[i] = nullptr;
        strides_[i] = sizes_[i] = 0;
    }
    if (width <= 0 || height <= 0)
        return;
    if (format == kImageFormatYuv420) {
        int32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
        strides_[0] = width;
        sizes_[0] = width * height;
        strides_[1] = strides_[2] = cw;
        sizes_[1] = sizes_[2] = cw * ch;
    } else {
        strides_[0] = (width * BytesPerPixel(format) + 3) & ~3;
        sizes_[0] = strides_[0] * height;
    }
    if (storage_.empty())
        return;
    uint8_t* p = storage_.data();
    for (int i = 0; i < 3; ++i) {
        if (sizes_[i] == 0)
            continue;
        planes[i] = p;
        p += sizes_[i];
    }
}

int32_t CImageData::Size(int32_t plane) const { return plane >= 0 && plane < 3 ? sizes_[plane] : 0; }

int32_t CImageData::Stride(int32_t plane) const { return plane >= 0 && plane < 3 ? strides_[plane] : 0; }

CImageData::BitmapHeaderFields CImageData::HeaderFields() const
{
    constexpr uint32_t kBiRgb = 0, kBiBitfields = 3, kI420 = 0x30323449;
    const uint32_t size = uint32_t(sizes_[0] + sizes_[1] + sizes_[2]);
    if (format == kImageFormatYuv420)
        return {12, kI420, size};
    return {uint16_t(BytesPerPixel(format) * 8), format == kImageFormatRgb565 ? kBiBitfields : kBiRgb, size};
}
