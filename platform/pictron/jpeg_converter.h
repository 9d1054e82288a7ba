#pragma once
#include <cstdint>

#include "image_data.h"

class CJpegConverter {
public:
    // The largest picture a camera sends: its sensor's full frame. Detection images and registered face
    // images are never larger, so a header that claims more comes from a broken or hostile camera.
    static constexpr int32_t kMaxWidth = 1920;
    static constexpr int32_t kMaxHeight = 1080;

    // out becomes the decoded picture in 24-bit colour: 0. A corrupt or cut JPEG, or one whose header
    // claims more than kMaxWidth x kMaxHeight (refused before any pixel storage is made), leaves out
    // empty: -1.
    static int32_t Decode(int32_t size, const uint8_t* bytes, CImageData* out);
};
