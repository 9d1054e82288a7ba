#pragma once
// Decoded pictures of one video stream, made again and again at one size: each is a single allocation
// holding the record and its three planes, and freeing one (tarn_free_decoded_frame, the public free call)
// gives it back to its pool for the next picture instead of to the allocator, so that a 720p stream does
// not map and fault in fresh pages for every picture. A pool serves one size; the decode thread closes it
// when the size changes or the stream ends, and the pictures still out then are freed when they come
// back, whoever holds them.
#include "tarn_decoder.h"

#include <cstdint>

struct tarn_picture_pool;

// A pool of pictures of this size; NULL when memory ran out.
tarn_picture_pool* tarn_picture_pool_open(int32_t width, int32_t height);
// Lets go of the pool: kept pictures are freed now, pictures still out when they come back. NULL is
// ignored.
void tarn_picture_pool_close(tarn_picture_pool* pool);
int32_t tarn_picture_pool_width(const tarn_picture_pool* pool);
int32_t tarn_picture_pool_height(const tarn_picture_pool* pool);

// A picture of the pool's size, planes tightly packed with their strides and size set; NULL when memory
// ran out.
tarn_video_frame* tarn_picture_take(tarn_picture_pool* pool);
// When the frame is one of a pool's pictures, gives it back (or frees it, when its pool is closed) and
// answers true; false for any other frame, which is left alone.
bool tarn_picture_give_back(tarn_video_frame* frame);
