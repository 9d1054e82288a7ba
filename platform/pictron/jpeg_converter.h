#pragma once
#include <cstdint>

#include "image_data.h"

class CJpegConverter {
public:
    // The largest picture a camera sends: its sensor's full frame. Detection images and registered face
    // images are never larger, so a header that claims more comes from a broken or hostile camera.
    static constexpr int32_t kMaxWidth = 1920;
    static constexpr int32_t kMaxHeight = 1080;
    // The most scans a JPEG may have. A camera's baseline picture has one (or one per colour component),
    // an encoder's progressive one about ten; every scan is a pass over all of the picture's blocks
    // however few bytes it takes, so a file of thousands costs hundreds of ordinary pictures.
    static constexpr int kMaxScans = 16;

    // out becomes the decoded picture in 24-bit colour: 0. A corrupt or cut JPEG, or one whose header
    // claims more than kMaxWidth x kMaxHeight or that has more than kMaxScans scans (both refused before
    // any pixel storage is made), leaves out empty: -1.
    static int32_t Decode(int32_t size, const uint8_t* bytes, CImageData* out);
    // The picture for showing fitted into a box of boxWidth x boxHeight (whole, centred, as large as fits,
    // never enlarged): a 4:2:0 JPEG (what cameras send) comes out at the size it is drawn at there, decoded
    // small by the decoder itself and area-averaged the rest of the way, for a fraction of a whole decode
    // and of scaling it down afterwards; any other at the decoder's smallest fast scale that is no smaller.
    // out is decoded into as it is when it has that size already (a stream of pictures allocates nothing
    // after its first). 0, or -1 as Decode.
    static int32_t DecodeToFit(int32_t size, const uint8_t* bytes, int32_t boxWidth, int32_t boxHeight,
                               CImageData* out);
};
