// The requests of a session being set up: version, status items, password and user checks, each on the
// session the connecting caller holds.
#include "tarn_cmd_session.h"

#include "qlx_api.h"
#include "tarn_cmd_exchange.h"
#include "tarn_log.h"

#include <cstring>

int32_t tarn_cmd_get_camera_version2(int32_t sessionId, uint8_t* major, uint8_t* minor, uint8_t* patch, uint8_t* trial,
                                     uint16_t* product)
{
    tarn_reply reply;
    // Any exchange failure becomes QLX_Result_Failure here; the exchange's own code only reaches
    // the log.
    if (tarn_cmd_exchange_on_session(sessionId, tarn_request{__func__, 0x10001}, &reply) != 1)
        return QLX_Result_Failure;
    // A camera result other than 1 is returned as is, and the outputs are left untouched.
    if (reply.byte(0) != 1)
        return reply.byte(0);
    *major = reply.byte(1);
    *minor = reply.byte(2);
    *patch = reply.byte(3);
    *trial = reply.byte(4);
    *product = reply.be16(5);
    TARN_LOG(2, "%s version[%d.%d.%d.%d] product[%d]\n", *major, *minor, *patch, *trial, *product);
    return QLX_Result_Success;
}

int32_t tarn_cmd_get_camera_all_status_req(const char* cameraId, int32_t sessionId, tarn_status_block* status)
{
    tarn_reply reply;
    if (tarn_cmd_exchange_on_session(sessionId, tarn_request{__func__, 0x10024}, &reply) != 1)
        return QLX_Result_Failure;
    int32_t index = tarn_find_cameraIndex(cameraId);
    // The format major is little-endian in bytes 0 and 1, unlike the big-endian reads elsewhere;
    // for example bytes 05 00 give 5.
    uint16_t major = static_cast<uint16_t>(reply.byte(0) | reply.byte(1) << 8);
    status->formatMajor = major;
    status->formatMinor = reply.byte(2);
    // Each item is a flag byte followed by a value byte; the value counts only when the flag is 1,
    // otherwise 255 is stored.
    auto pair = [&](int32_t at, int32_t item) {
        tarn_set_camera_status(index, item, reply.byte(at) == 1 ? reply.byte(at + 1) : 255);
    };
    static const int32_t kFirstItems[] = {1, 2, 3, 4, 5, 6, 7};
    // Items 1 to 7 take bytes 5 to 18, and bytes 3 and 4 are not read.
    int32_t at = 5;
    for (int32_t item : kFirstItems) {
        pair(at, item);
        at += 2;
    }
    // Byte 19 is one flag covering all four version bytes 20 to 23.
    bool version = reply.byte(19) == 1;
    for (int32_t i = 0; i < 4; ++i)
        tarn_set_camera_status(index, TARN_ITEM_VERSION1 + i, version ? reply.byte(20 + i) : 255);
    static const int32_t kSecondItems[] = {12, 13, 14, 15};
    at = 24;
    for (int32_t item : kSecondItems) {
        pair(at, item);
        at += 2;
    }
    // Later formats append fields; a field the format lacks takes no space.
    struct optional_pairs {
        uint16_t major;
        int32_t items[4];
        int32_t count;
    };
    static const optional_pairs kPairs[] = {{2, {16}, 1}, {3, {21}, 1}, {4, {22}, 1}, {5, {25, 26, 27, 28}, 4},
                                            {6, {32}, 1}, {7, {33}, 1}};
    // at advances only for the groups the format has. For example, format 4 reads items 16, 21 and
    // 22 at bytes 32, 34 and 36 and ends at 38; items 25 and later are not written.
    for (const auto& group : kPairs) {
        if (major < group.major)
            continue;
        for (int32_t i = 0; i < group.count; ++i) {
            pair(at, group.items[i]);
            at += 2;
        }
    }
    // Items 38 to 41 are single bytes present from formats 8, 9, 10 and 11 on; an absent one is
    // set to 0.
    static const int32_t kSingles[] = {38, 39, 40, 41};
    for (int32_t i = 0; i < 4; ++i) {
        if (major >= 8 + i) {
            tarn_set_camera_status(index, kSingles[i], reply.byte(at));
            ++at;
        } else {
            tarn_set_camera_status(index, kSingles[i], 0);
        }
    }
    TARN_LOG(2, "%s format[%d.%d] length[%d]\n", major, reply.byte(2), reply.length);
    return QLX_Result_Success;
}

int32_t tarn_cmd_check_password_req2(int32_t sessionId, const char* password)
{
    uint8_t data[65] = {};
    // A null password, or one tarn_put_text rejects for the 64-byte field, is refused before any
    // exchange.
    if (!password || !tarn_put_text(data, 64, password))
        return QLX_Result_InvalidParameter;
    tarn_reply reply;
    int32_t r = tarn_cmd_exchange_on_session(sessionId, tarn_request{__func__, 0x10062, data, sizeof data}, &reply);
    if (r == 1)
        r = reply.byte(0);
    // Any 2 becomes 14, whether the camera or the exchange returned it.
    return r == 2 ? 14 : r;
}

int32_t tarn_cmd_check_user_connection_req(int32_t sessionId, const char* cameraId, const char* url, const char* token)
{
    (void)cameraId;
    // Layout: url in bytes 0 to 255, token in 256 to 319, and the version text in 320 to 335.
    uint8_t data[336] = {};
    if (!url || !token || !tarn_put_text(data, 256, url))
        return QLX_Result_InvalidParameter;
    // The session keeps the whole token; this request's field carries its first 64 characters.
    memcpy(data + 256, token, strnlen(token, 64));
    tarn_put_text(data + 320, 16, "1.0");
    tarn_reply reply;
    int32_t r = tarn_cmd_exchange_on_session(sessionId, tarn_request{__func__, 0x1006B, data, sizeof data}, &reply);
    return r != 1 ? r : reply.byte(0);
}
