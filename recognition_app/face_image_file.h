// The binary face image files of the user database: int32 width, height and format code, then the
// pixel bytes of plane 0, little-endian.
#pragma once
#include <cstdint>
#include <string_view>

#include "image_data.h"

// 0, or -1 when the image has no pixels or the file cannot be written. The file is replaced atomically.
int32_t WriteImageFile(std::wstring_view path, const CImageData& image);
// 0, or -1 when the file cannot be read or its header does not describe an image that the file holds.
int32_t ReadImageFile(std::wstring_view path, CImageData* image);
