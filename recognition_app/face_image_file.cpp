/*
 * Stores an image as a 12-byte little-endian header of width, height and format code, followed by
 * the bytes of plane 0, and reads such a file back. ReadImageFile checks the header against the
 * file length before it builds a CImageData from the pixel bytes. It writes to the caller's image
 * only when every check passes.
 */
#include "face_image_file.h"

#include <cstring>
#include <memory>
#include <string>

#include "text_file.h"

namespace {

constexpr size_t kHeaderSize = 12;

void PutInt(std::string& bytes, int32_t value)
{
    uint32_t v = uint32_t(value);
    // Writes the lowest byte first, so 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(char((v >> (8 * i)) & 0xFF));
}

int32_t GetInt(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

int32_t WriteImageFile(std::wstring_view path, const CImageData& image)
{
    if (image.IsEmpty())
        return -1;
    std::string bytes;
    PutInt(bytes, image.width);
    PutInt(bytes, image.height);
    PutInt(bytes, image.format);
    bytes.append(reinterpret_cast<const char*>(image.planes[0]), size_t(image.Size(0)));
    return WriteFileBytes(path, bytes);
}

int32_t ReadImageFile(std::wstring_view path, CImageData* image)
{
    char* data = nullptr;
    int32_t size = 0;
    if (ReadFileBytes(path, &data, &size) != 0)
        return -1;
    // Releases the buffer from ReadFileBytes on every return path below.
    std::unique_ptr<char[]> owned(data);
    if (size_t(size) < kHeaderSize)
        return -1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    int32_t width = GetInt(bytes), height = GetInt(bytes + 4), format = GetInt(bytes + 8);
    int64_t bytesPerPixel = BytesPerPixel(format);
    if (width <= 0 || height <= 0 || bytesPerPixel == 0)
        return -1;
    // Rows are padded to 4 bytes, as the image keeps them. A row is at most 4 x 2^31 bytes, so it fits
    // 64 bits; the height is checked by division, so no header can make the size wrap.
    const int64_t available = int64_t(size) - int64_t(kHeaderSize);
    // For example, width 3 at 3 bytes per pixel is 9 bytes, padded to 12.
    const int64_t rowBytes = (int64_t(width) * bytesPerPixel + 3) / 4 * 4;
    if (rowBytes > available || int64_t(height) > available / rowBytes)
        return -1;
    const int64_t pixelBytes = rowBytes * height;
    CImageData read;
    // The built image must hold exactly the padded size the header implies; only then is it copied
    // to *image.
    if (!read.ImageData(bytes + kHeaderSize, nullptr, nullptr, width, height, format, true) ||
        int64_t(read.Size(0)) != pixelBytes)
        return -1;
    *image = read;
    return 0;
}
