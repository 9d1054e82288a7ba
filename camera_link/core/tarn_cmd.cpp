#include "tarn_cmd.h"

#include "tarn_cmd_exchange.h"
#include "tarn_command.h"
#include "tarn_log.h"

#include <cstdio>
#include <cstring>

namespace {

// An ordinary request: the exchange, then the camera's result byte.
int32_t ask(const char* cameraId, const tarn_request& request, tarn_reply* reply)
{
    int32_t r = tarn_cmd_exchange(cameraId, request, reply);
    return r != 1 ? r : reply->byte(0);
}

int32_t ask(const char* cameraId, const tarn_request& request)
{
    tarn_reply reply;
    return ask(cameraId, request, &reply);
}

// A request whose reply carries one value byte after the result, written only on success.
int32_t ask_byte(const char* cameraId, const tarn_request& request, uint8_t* value)
{
    tarn_reply reply;
    int32_t r = ask(cameraId, request, &reply);
    if (r == 1)
        *value = reply.byte(1);
    return r;
}

tarn_request req(const char* name, uint32_t id, const uint8_t* data = nullptr, int32_t length = 0)
{
    tarn_request r{name, id};
    r.data = data;
    r.length = length;
    return r;
}

void version_text(char* text, const tarn_reply& reply, int32_t first)
{
    snprintf(text, 18, "V.%02d.%02d.%02d.%02d", reply.byte(first), reply.byte(first + 1), reply.byte(first + 2),
             reply.byte(first + 3));
}

}  // namespace

int32_t tarn_fw_update_timeout_ms(const char* cameraId)
{
    switch (tarn_get_camera_status_byCamID(cameraId, TARN_ITEM_DEVICE_TYPE)) {
    case 2:
    case 3:
        return 520000;
    case 4:
        return 600000;
    default:
        return 120000;
    }
}

int32_t tarn_cmd_live_start(const char* cameraId, uint16_t firstPort, uint16_t secondPort, uint8_t resolution,
                            uint8_t type, uint16_t* cameraAudioPort, uint8_t liveSequence, uint8_t audioFormat,
                            const char* accessToken)
{
    uint8_t data[266] = {};
    tarn_put16(data, firstPort);
    tarn_put16(data + 2, secondPort);
    data[4] = resolution;
    data[5] = type;
    data[6] = liveSequence;
    data[7] = audioFormat;
    const char* token = accessToken ? accessToken : "";
    if (!tarn_put_text(data + 10, 256, token))
        return QLX_Result_InvalidParameter;
    tarn_put16(data + 8, static_cast<uint16_t>(strlen(token)));
    tarn_request request = req(__func__, 0x10005, data, sizeof data);
    request.timeoutMs = 7000;
    tarn_reply reply;
    int32_t r = ask(cameraId, request, &reply);
    if (r == 1 && cameraAudioPort)
        *cameraAudioPort = reply.be16(1);
    return r;
}

int32_t tarn_cmd_live_stop(const char* cameraId) { return tarn_cmd_send_only(cameraId, req(__func__, 0x10006)); }

int32_t tarn_cmd_get_camera_version(const char* cameraId, char* text)
{
    tarn_reply reply;
    int32_t r = tarn_cmd_exchange(cameraId, req(__func__, 0x10001), &reply);
    if (r != 1)
        return QLX_Result_Failure;
    if (reply.byte(0) != 1)
        return reply.byte(0);
    version_text(text, reply, 1);
    return QLX_Result_Success;
}

int32_t tarn_cmd_fw_update_req(const char* cameraId, int32_t* cause)
{
    if (!cause)
        return QLX_Result_InvalidParameter;
    tarn_request request = req(__func__, 0x10002);
    request.timeoutMs = tarn_fw_update_timeout_ms(cameraId);
    int32_t sessionId = -1, index = -1;
    if (tarn_cmd_session(__func__, cameraId, &sessionId, &index) != 1) {
        *cause = 99;
        return QLX_Result_Failure;
    }
    tarn_reply reply;
    int32_t r = tarn_cmd_exchange(cameraId, request, &reply);
    if (r != 1) {
        *cause = 0;
        return r;
    }
    r = reply.byte(0);
    if (r != 1)
        *cause = reply.byte(1);
    return r == 7 ? 8 : r;
}

int32_t tarn_cmd_keepalive_req(const char* cameraId)
{
    // Sent beside whatever request runs: no lock, no registration, no wait, and never a connect.
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0)
        return QLX_Result_Failure;
    uint8_t frame[TARN_FRAME_BUFFER] = {};
    int32_t frameLength = tarn_make_frame(frame, 0x1000A, nullptr, 0);
    return tarn_sendCommand(tarn_network_record(index).sessionId, frame, frameLength);
}

int32_t tarn_cmd_change_resolution_req(const char* cameraId, uint8_t down)
{
    uint8_t data[1] = {static_cast<uint8_t>(down == 1 ? 1 : 0)};
    return ask(cameraId, req(__func__, 0x1000B, data, 1));
}

int32_t tarn_cmd_check_fw_update_req(const char* cameraId, char* text)
{
    tarn_reply reply;
    if (tarn_cmd_exchange(cameraId, req(__func__, 0x1001D), &reply) != 1)
        return QLX_Result_Failure;
    int32_t r = reply.byte(0);
    if (r != 1)
        return r == 7 ? 5 : r;
    version_text(text, reply, 1);
    TARN_LOG(2, "%s new version[%s] cause[%d]\n", text, reply.byte(5));
    return QLX_Result_Success;
}

int32_t tarn_cmd_set_night_vision_mode_req(const char* cameraId, uint8_t mode)
{
    return ask(cameraId, req(__func__, 0x1001E, &mode, 1));
}

int32_t tarn_cmd_get_night_vision_mode_req(const char* cameraId, uint8_t* mode)
{
    return ask_byte(cameraId, req(__func__, 0x1001F), mode);
}

int32_t tarn_cmd_set_night_vision_status_req(const char* cameraId, uint8_t status)
{
    return ask(cameraId, req(__func__, 0x10020, &status, 1));
}

int32_t tarn_cmd_get_night_vision_status_req(const char* cameraId, uint8_t* status)
{
    return ask_byte(cameraId, req(__func__, 0x10021), status);
}

int32_t tarn_cmd_run_commnad_req(const char* cameraId, const char* command)
{
    uint8_t data[1200] = {};
    if (!command || !tarn_put_text(data, sizeof data, command))
        return QLX_Result_InvalidParameter;
    return tarn_cmd_send_only(cameraId, req(__func__, 0x10023, data, sizeof data));
}

int32_t tarn_cmd_set_talk_mode_req(const char* cameraId, uint8_t enable, uint32_t timestamp, uint8_t flag,
                                   uint32_t* blockTimestamp)
{
    if (enable != 1) {
        if (!blockTimestamp)
            return QLX_Result_InvalidParameter;
        *blockTimestamp = 0;
    }
    uint8_t data[5];
    tarn_put32(data, timestamp);
    data[4] = flag;
    tarn_request request = req(__func__, enable == 1 ? 0x10026 : 0x10027, data, sizeof data);
    request.lengthField = 4;  // the camera takes a length one short of the data
    request.timeoutMs = 7000;
    tarn_reply reply;
    int32_t r = ask(cameraId, request, &reply);
    if (r == 1 && enable != 1)
        *blockTimestamp = reply.be32(1);
    return r;
}

int32_t tarn_cmd_set_camera_volume_req(const char* cameraId, uint8_t volume)
{
    return ask(cameraId, req(__func__, 0x10028, &volume, 1));
}

int32_t tarn_cmd_get_camera_volume_req(const char* cameraId, uint8_t* volume)
{
    return ask_byte(cameraId, req(__func__, 0x10029), volume);
}

int32_t tarn_cmd_get_rssi_req(const char* cameraId, int8_t* rssi)
{
    tarn_reply reply;
    int32_t r = ask(cameraId, req(__func__, 0x10030), &reply);
    if (r == 1)
        *rssi = static_cast<int8_t>(reply.byte(1));
    return r;
}

int32_t tarn_cmd_stop_contents_req(const char* cameraId) { return ask(cameraId, req(__func__, 0x10034)); }

int32_t tarn_cmd_format_storage_req(const char* cameraId, int32_t* detail)
{
    int32_t r = ask(cameraId, req(__func__, 0x1003A));
    switch (r) {
    case QLX_Result_Success:
        *detail = 0;
        return QLX_Result_Success;
    case QLX_Result_Busy:
        *detail = 4;
        return QLX_Result_Busy;
    case QLX_Result_NotFound:
        *detail = 1;
        return 10;
    default:
        *detail = 99;
        return r;
    }
}

int32_t tarn_cmd_get_recording_info_req(const char* cameraId, int32_t protocolVersion, uint16_t value,
                                        tarn_recording_info* info)
{
    if (!info) {
        TARN_LOG(4, "%s params is null...\n");
        return QLX_Result_InvalidParameter;
    }
    uint8_t data[3];
    tarn_put16(data, value);
    data[2] = protocolVersion >= 2 ? 1 : 0;
    tarn_reply reply;
    int32_t r = ask(cameraId, req(__func__, 0x1003B, data, sizeof data), &reply);
    if (r != 1)
        return r;
    auto be64 = [&](int32_t at) { return static_cast<uint64_t>(reply.be32(at)) << 32 | reply.be32(at + 4); };
    bool valid = reply.byte(1) == 1;
    info->totalBytes = valid ? be64(2) : 0;
    info->usedBytes = valid ? be64(10) : 0;
    info->freeBytes = valid ? be64(18) : 0;
    info->field26 = reply.be32(26);
    info->storageStatus = reply.byte(30);
    info->byte31 = reply.byte(31);
    info->byte32 = reply.byte(32);
    info->field33 = reply.byte(33);
    info->field34 = reply.be32(34);
    return QLX_Result_Success;
}

int32_t tarn_cmd_stop_timelapse_req(const char* cameraId) { return ask(cameraId, req(__func__, 0x10048)); }

int32_t tarn_cmd_set_sd_setting_req(const char* cameraId, uint8_t value)
{
    return ask(cameraId, req(__func__, 0x1004C, &value, 1));
}

int32_t tarn_cmd_get_sd_setting_req(const char* cameraId, int32_t* value)
{
    tarn_reply reply;
    int32_t r = ask(cameraId, req(__func__, 0x1004E), &reply);
    if (reply.length > 0)
        *value = reply.byte(1);
    return r;
}

int32_t tarn_cmd_set_mic_sensitivity(const char* cameraId, uint8_t sensitivity)
{
    return ask(cameraId, req(__func__, 0x10052, &sensitivity, 1));
}

int32_t tarn_cmd_get_mic_sensitivity(const char* cameraId, uint8_t* sensitivity)
{
    tarn_reply reply;
    int32_t r = ask(cameraId, req(__func__, 0x10053), &reply);
    if (reply.length > 0)
        *sensitivity = reply.byte(1);
    return r;
}

int32_t tarn_cmd_change_live_resolution(const char* cameraId, int32_t resolution)
{
    uint8_t data[1] = {static_cast<uint8_t>(resolution)};
    return ask(cameraId, req(__func__, 0x10054, data, 1));
}

int32_t tarn_cmd_transfer_fenro_command(const char* cameraId, const void* packet, int32_t length)
{
    if (length < 0 || length > TARN_MAX_FENRO_PACKET || (!packet && length > 0))
        return QLX_Result_InvalidParameter;
    tarn_request request = req(__func__, 0x10055, static_cast<const uint8_t*>(packet), length);
    request.timeoutMs = tarn_get_fenro_command_timeout();
    return ask(cameraId, request);
}

int32_t tarn_cmd_set_korvit_md_setting_req(const char* cameraId, const tarn_md_region* regions, int32_t count)
{
    int32_t n = regions ? count : 0;
    if (n < 0 || n > TARN_MAX_MD_REGIONS)
        return QLX_Result_InvalidParameter;
    uint8_t data[1 + 9 * TARN_MAX_MD_REGIONS] = {};
    data[0] = static_cast<uint8_t>(n);
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* p = data + 1 + 9 * i;
        tarn_put16(p, static_cast<uint16_t>(regions[i].x));
        tarn_put16(p + 2, static_cast<uint16_t>(regions[i].y));
        tarn_put16(p + 4, static_cast<uint16_t>(regions[i].width));
        tarn_put16(p + 6, static_cast<uint16_t>(regions[i].height));
        p[8] = static_cast<uint8_t>(regions[i].sensitivity);
    }
    return ask(cameraId, req(__func__, 0x10056, data, 1 + 9 * n));
}

int32_t tarn_cmd_get_korvit_md_setting_req(const char* cameraId, tarn_md_region* regions, int32_t capacity,
                                           int32_t* count)
{
    tarn_reply reply;
    int32_t r = ask(cameraId, req(__func__, 0x10057), &reply);
    if (r != 1)
        return r;
    int32_t n = reply.byte(1);
    int32_t copied = 0;
    // Only as many regions as the reply really carries.
    for (int32_t i = 0; i < n && 2 + 9 * (i + 1) <= reply.length; ++i) {
        if (copied >= capacity) {
            TARN_LOG(3, "%s not enough region area.\n");
            break;
        }
        int32_t at = 2 + 9 * i;
        regions[copied++] = {reply.be16(at), reply.be16(at + 2), reply.be16(at + 4), reply.be16(at + 6),
                             reply.byte(at + 8)};
    }
    *count = copied;
    return QLX_Result_Success;
}

int32_t tarn_cmd_get_mac_addres_req(const char* cameraId, uint8_t mac[6])
{
    tarn_reply reply;
    int32_t r = ask(cameraId, req(__func__, 0x10058), &reply);
    if (reply.length > 0)
        for (int32_t i = 0; i < 6; ++i)
            mac[i] = reply.byte(1 + i);
    return r;
}

int32_t tarn_cmd_night_vision_max(const char* cameraId, uint16_t maximumTime)
{
    uint8_t data[2];
    tarn_put16(data, maximumTime);
    return ask(cameraId, req(__func__, 0x1005A, data, sizeof data));
}

int32_t tarn_cmd_set_time_req(const char* cameraId, const QLX_Time* time)
{
    if (!time) {
        TARN_LOG(4, "%s invalid time info.\n");
        return QLX_Result_InvalidParameter;
    }
    uint8_t data[7];
    tarn_put16(data, static_cast<uint16_t>(time->year));
    data[2] = static_cast<uint8_t>(time->month);
    data[3] = static_cast<uint8_t>(time->day);
    data[4] = static_cast<uint8_t>(time->hour);
    data[5] = static_cast<uint8_t>(time->minute);
    data[6] = static_cast<uint8_t>(time->second);
    return ask(cameraId, req(__func__, 0x1005F, data, sizeof data));
}

int32_t tarn_cmd_get_time_req(const char* cameraId, QLX_Time* time)
{
    if (!time)
        return QLX_Result_InvalidParameter;
    tarn_reply reply;
    int32_t r = ask(cameraId, req(__func__, 0x10060), &reply);
    if (r == 1)
        *time = {reply.be16(1), reply.byte(3), reply.byte(4), reply.byte(5), reply.byte(6), reply.byte(7)};
    return r;
}

int32_t tarn_cmd_set_pairing_password_req(const char* cameraId, const char* currentPassword, const char* newPassword)
{
    if (!currentPassword || !newPassword) {
        TARN_LOG(4, "%s invalid password.\n");
        return QLX_Result_InvalidParameter;
    }
    uint8_t data[130] = {};
    if (!tarn_put_text(data, 64, currentPassword) || !tarn_put_text(data + 65, 64, newPassword)) {
        TARN_LOG(4, "%s invalid password. (length)\n");
        return QLX_Result_InvalidParameter;
    }
    int32_t r = ask(cameraId, req(__func__, 0x10061, data, sizeof data));
    return r == 2 ? 14 : r;
}

int32_t tarn_cmd_set_exposure_time_req(const char* cameraId, double exposure)
{
    uint8_t data[4];
    tarn_put32(data, static_cast<uint32_t>(static_cast<int32_t>(exposure * 10)));
    return ask(cameraId, req(__func__, 0x10065, data, sizeof data));
}

int32_t tarn_cmd_get_exposure_time_req(const char* cameraId, double* exposure)
{
    tarn_reply reply;
    int32_t r = ask(cameraId, req(__func__, 0x10066), &reply);
    *exposure = r == 1 ? static_cast<int32_t>(reply.be32(1)) / 10.0 : 0.0;
    return r;
}

int32_t tarn_cmd_set_camera_name_req(const char* cameraId, const char* name, int32_t length)
{
    if (!name || length < 0 || length > 256) {
        TARN_LOG(4, "%s camera name length over.\n");
        return QLX_Result_InvalidParameter;
    }
    uint8_t data[256] = {};
    memcpy(data, name, static_cast<size_t>(length));
    return ask(cameraId, req(__func__, 0x10067, data, sizeof data));
}

int32_t tarn_cmd_get_camera_name_req(const char* cameraId, char* name, int32_t size)
{
    if (!name || size <= 0)
        return QLX_Result_InvalidParameter;
    tarn_reply reply;
    int32_t r = ask(cameraId, req(__func__, 0x10068), &reply);
    if (r != 1)
        return r;
    int32_t copied = size < 256 ? size : 256;
    for (int32_t i = 0; i < copied; ++i)
        name[i] = static_cast<char>(reply.byte(1 + i));
    name[copied - 1] = '\0';
    return QLX_Result_Success;
}
