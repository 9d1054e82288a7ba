#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

// Pixel formats of CImageData.
constexpr int32_t kImageFormatYuv420 = 0x0B500148;  // three planes Y, U, V; chroma halved both ways
constexpr int32_t kImageFormatBgr24 = 0x45068888;   // B, G, R bytes
constexpr int32_t kImageFormatBgra32 = 0x41088888;  // B, G, R, unused bytes
constexpr int32_t kImageFormatRgb565 = 0x49050565;  // 16-bit little-endian words, red in the top 5 bits

// An image held by value. Every RGB format uses one layout: rows from the top, each row padded to a
// multiple of 4 bytes, so an image is always ready to draw and "bitmap" and "raw" forms are the same.
// YUV planes are tightly packed (what the live decoder delivers).
//
// Callers read planes[0], width, height and format directly; everything else goes through members.
class CImageData {
public:
    CImageData();
    // Copies the pixels of the given planes (NULL planes: zeroed storage of its own). The flag is
    // accepted for the callers' sake and has no effect: every image owns its pixels.
    CImageData(const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2, int32_t width, int32_t height,
               int32_t format, bool flag);
    CImageData(const CImageData& other);
    CImageData& operator=(const CImageData& other);
    virtual ~CImageData();

    // Same as the constructor, on an existing image. False (and an empty image) for an unknown format
    // or a size out of range.
    bool ImageData(const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2, int32_t width, int32_t height,
                   int32_t format, bool flag);

    int32_t Size(int32_t plane) const;    // byte count of a plane, 0 for a plane the format lacks
    int32_t Stride(int32_t plane) const;  // bytes per row of a plane
    bool IsEmpty() const { return planes[0] == nullptr; }
    void Clear();
    // Fills a device-independent-bitmap header (the drawing layer's own type) for this image: top-down
    // rows (negative height); BI_RGB for 24 and 32 bits, BI_BITFIELDS for 5-6-5, 'I420' for YUV.
    template <typename BitmapInfoHeader>
    void GetBitmapInfo(BitmapInfoHeader* header) const
    {
        std::memset(header, 0, sizeof(*header));
        const BitmapHeaderFields f = HeaderFields();
        header->biSize = sizeof(*header);
        header->biWidth = width;
        header->biHeight = -height;
        header->biPlanes = 1;
        header->biBitCount = f.bitCount;
        header->biCompression = f.compression;
        header->biSizeImage = f.sizeImage;
    }

    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;

private:
    struct BitmapHeaderFields {
        uint16_t bitCount;
        uint32_t compression;
        uint32_t sizeImage;
    };
    BitmapHeaderFields HeaderFields() const;
    void Layout();

    std::vector<uint8_t> storage_;
    int32_t strides_[3] = {0, 0, 0};
    int32_t sizes_[3] = {0, 0, 0};
};

// Bytes per pixel of an RGB format, 0 for any other.
int32_t BytesPerPixel(int32_t format);
