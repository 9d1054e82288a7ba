/*
 * Builds, checks and cuts the camera command frames laid out in tarn_frame.h. tarn_make_frame
 * fills an inner part of id, data length and data, and tarn_build_packet wraps it in the start
 * byte, inner length and sum. tarn_check_packet verifies one received frame and copies its data
 * out. The reader's helpers let tarn_frame_reader::cut find frame boundaries in a stream and get
 * back in step after junk bytes.
 */
#include "tarn_frame.h"

#include "qlx_api.h"
#include "tarn_log.h"

#include <cstring>

namespace {
// Adds in 32 bits and keeps the low byte, that is the sum mod 256: bytes FF 00 06 add to 0x105,
// giving 0x05.
uint8_t frame_sum(const uint8_t* bytes, int32_t length)
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum += bytes[i];
    return static_cast<uint8_t>(sum);
}
}

// The sum covers the start byte and length too, hence 3 + innerLength bytes. An empty command has
// inner 6 and makes a 10-byte frame, TARN_FRAME_OVERHEAD.
int32_t tarn_build_packet(uint8_t* out, const uint8_t* inner, int32_t innerLength)
{
    out[0] = 0xFF;
    tarn_put16(out + 1, static_cast<uint16_t>(innerLength));
    memcpy(out + 3, inner, static_cast<size_t>(innerLength));
    out[3 + innerLength] = frame_sum(out, 3 + innerLength);
    return innerLength + 4;
}

int32_t tarn_make_frame(uint8_t* out, uint32_t commandId, const uint8_t* data, int32_t dataLength, int32_t lengthField)
{
    uint8_t inner[TARN_FRAME_BUFFER];
    tarn_put32(inner, commandId);
    // lengthField lets the D field differ from the bytes actually copied. The caller keeps
    // dataLength + 6 within the inner buffer and out large enough for dataLength + 10.
    tarn_put16(inner + 4, static_cast<uint16_t>(lengthField >= 0 ? lengthField : dataLength));
    if (dataLength > 0)
        memcpy(inner + 6, data, static_cast<size_t>(dataLength));
    return tarn_build_packet(out, inner, 6 + dataLength);
}

int32_t tarn_check_packet(const uint8_t* frame, int32_t frameLength, uint32_t expectedId, uint8_t* data,
                          int32_t* dataLength)
{
    // Checked before the sum, so frame[frameLength - 1] is read only for a frame of 10 to 1400
    // bytes.
    if (frameLength < TARN_FRAME_OVERHEAD || frameLength > TARN_FRAME_BUFFER || frame[0] != 0xFF) {
        TARN_LOG(4, "%s packet start code failed. data[0x%x]\n", frameLength > 0 ? frame[0] : 0);
        return QLX_Result_InvalidParameter;
    }
    uint8_t calc = frame_sum(frame, frameLength - 1);
    if (calc != frame[frameLength - 1]) {
        TARN_LOG(4, "%s %s data[0x%x] calc[0x%x]\n", "check sum error", frame[frameLength - 1], calc);
        for (int32_t i = 0; i < frameLength; ++i)
            tarn_log_print(2, "libtarn", "DUMP[%d]-[0x%x]\n", i, frame[i]);
        return QLX_Result_InvalidParameter;
    }
    uint32_t id = tarn_frame_command_id(frame);
    // The sum is checked before the id, so a corrupted frame gives 2 even when its id differs.
    if (expectedId != 0 && id != expectedId)
        return id == 0x200FF ? 5 : 7;
    // The data must lie inside the frame: the inner length covers id, D and data.
    int32_t innerLength = tarn_be16(frame + 1);
    int32_t d = tarn_be16(frame + 7);
    // Example: frameLength 16 with L 12 allows D at most 6, data at bytes 9 to 14, and the sum at
    // byte 15. L itself is not compared with frameLength.
    if (d >= TARN_FRAME_BUFFER || d > innerLength - 6 || 9 + d > frameLength - 1) {
        TARN_LOG(4, "%s recv_buffer size is wrong.\n");
        return QLX_Result_InvalidParameter;
    }
    memcpy(data, frame + 9, static_cast<size_t>(d));
    *dataLength = d;
    return QLX_Result_Success;
}

int32_t tarn_frame_reader::frame_length_at(int32_t pos) const
{
    if (buffer_[pos] != 0xFF)
        return -1;
    // Fewer than 3 bytes from pos: the length field has not arrived.
    if (used_ - pos < 3)
        return 0;
    // The start byte, the two L bytes and the sum surround the inner part: L 16 makes a 20-byte
    // frame.
    int32_t length = tarn_be16(buffer_ + pos + 1) + 4;
    // A header announcing less than an empty frame, or more than the buffer holds, can never be a
    // frame: treating it as one would hold the reader until the buffer filled.
    if (length < TARN_FRAME_OVERHEAD || length > TARN_FRAME_BUFFER)
        return -1;
    // The id and D (bytes 3 to 8) must be in before they can be checked.
    if (used_ - pos < 9)
        return 0;
    // Command ids are 0x0001XXXX, 0x0002XXXX, 0x0004XXXX or 0x0008XXXX, and the data fits the frame.
    const uint8_t* header = buffer_ + pos;
    uint8_t kind = header[4];
    // header[3] and header[4] are the two top bytes of the id. D must leave room for the 10 bytes
    // of framing within length.
    if (header[3] != 0 || (kind != 1 && kind != 2 && kind != 4 && kind != 8) || tarn_be16(header + 7) > length - 10)
        return -1;
    return length;
}

// The caller guarantees length bytes from pos are in the buffer.
bool tarn_frame_reader::sum_holds(int32_t pos, int32_t length) const
{
    return frame_sum(buffer_ + pos, length - 1) == buffer_[pos + length - 1];
}

// cut uses this to judge an incomplete frame at pos: only a complete frame with a good sum further
// on marks it as junk.
int32_t tarn_frame_reader::next_whole_frame(int32_t from) const
{
    for (int32_t q = from; q < used_; ++q) {
        int32_t length = frame_length_at(q);
        if (length > 0 && length <= used_ - q && sum_holds(q, length))
            return q;
    }
    return -1;
}

void tarn_frame_reader::keep_tail(int32_t pos)
{
    // pos 0 keeps everything, and pos == used_ empties the buffer without moving any bytes.
    if (pos > 0 && pos < used_)
        memmove(buffer_, buffer_ + pos, static_cast<size_t>(used_ - pos));
    used_ -= pos;
}

// Writes neither a terminator nor padding: the zero filling is left to the caller, and text of
// exactly width bytes fits with no terminator.
bool tarn_put_text(uint8_t* field, size_t width, const char* text)
{
    size_t length = strlen(text);
    if (length > width)
        return false;
    memcpy(field, text, length);
    return true;
}
