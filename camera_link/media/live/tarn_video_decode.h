#pragma once
// Pieces of the video decode path that tests reach directly.
#include "tarn_decoder.h"
#include "tarn_frame_num_check.h"

#include <cstdint>

// One unsigned Exp-Golomb value at *bitPos (bits counted from the most significant bit of data[0]) of a
// buffer of lenBytes: 0 with *value set and *bitPos moved past it; -1 when the code runs past the buffer
// or has more than 24 leading zero bits.
int32_t tarn_read_golomb_ue(const uint8_t* data, int32_t lenBytes, int32_t* bitPos, uint32_t* value);

// The 4-bit frame number of the first coded slice behind a 4-byte start code; -1 when there is none or
// its header is cut short.
int32_t tarn_get_h264_frame_num(const uint8_t* data, int32_t len);

// The demultiplexer's read callback: blocks until it can hand over bytes of a frame; AVERROR_EOF only
// when the decode thread is told to end.
int custom_read_v_data(void* manage_p, uint8_t* buf, int bufSize);

void tarn_output_one_frame_openh264(uint8_t* const planes[3], int32_t width, int32_t height, int32_t strideY,
                                    int32_t strideUV, uint32_t timeStamp, tarn_decoder_manage* manage);
