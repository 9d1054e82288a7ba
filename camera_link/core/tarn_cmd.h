/*
 * Declares the per-camera command calls of the library. Every call takes the camera id first and
 * returns a result code, with 1 as success. Setters pass their values in, and getters take
 * pointers or buffers with sizes for what the camera returns. tarn_recording_info collects the
 * storage figures of the recording-info request, and tarn_md_region is the caller's region record
 * for the motion-detection pair. The set and get calls of one setting are separate requests, so a
 * value read back reflects whatever request reached that camera last.
 */
#pragma once
// The camera command set: one request function per camera operation. Each builds its frame, obtains the
// camera's session, exchanges it under the camera's command mutex and reads the reply. A result byte of
// the camera other than 1 is returned unchanged unless a function says otherwise.
#include "qlx_api.h"
#include "tarn_network.h"

#include <cstdint>

// Caller record of the motion-detection requests: x, y, width, height, sensitivity.
using tarn_md_region = QLX_MotionRegion;

// Filled by tarn_cmd_get_recording_info_req; the three byte counts are 64-bit so storage sizes
// beyond 4 GiB fit, and the other fields keep their names as they stand.
struct tarn_recording_info {
    uint64_t totalBytes, usedBytes, freeBytes;
    uint32_t field26, field33;
    uint8_t byte31, byte32;
    uint32_t storageStatus;
    uint32_t field34;
};

// Largest motion-detection setting a frame carries.
constexpr int32_t TARN_MAX_MD_REGIONS = 154;
// Largest vision command packet.
constexpr int32_t TARN_MAX_FENRO_PACKET = 1388;

int32_t tarn_cmd_live_start(const char* cameraId, uint16_t firstPort, uint16_t secondPort, uint8_t resolution,
                            uint8_t type, uint16_t* cameraAudioPort, uint8_t liveSequence, uint8_t audioFormat,
                            const char* accessToken);
int32_t tarn_cmd_live_stop(const char* cameraId);
int32_t tarn_cmd_get_camera_version(const char* cameraId, char* text);
int32_t tarn_cmd_fw_update_req(const char* cameraId, int32_t* cause);
int32_t tarn_cmd_keepalive_req(const char* cameraId);
int32_t tarn_cmd_change_resolution_req(const char* cameraId, uint8_t down);
int32_t tarn_cmd_check_fw_update_req(const char* cameraId, char* text);
int32_t tarn_cmd_set_night_vision_mode_req(const char* cameraId, uint8_t mode);
int32_t tarn_cmd_get_night_vision_mode_req(const char* cameraId, uint8_t* mode);
int32_t tarn_cmd_set_night_vision_status_req(const char* cameraId, uint8_t status);
int32_t tarn_cmd_get_night_vision_status_req(const char* cameraId, uint8_t* status);
int32_t tarn_cmd_run_commnad_req(const char* cameraId, const char* command);
int32_t tarn_cmd_set_talk_mode_req(const char* cameraId, uint8_t enable, uint32_t timestamp, uint8_t flag,
                                   uint32_t* blockTimestamp);
int32_t tarn_cmd_set_camera_volume_req(const char* cameraId, uint8_t volume);
int32_t tarn_cmd_get_camera_volume_req(const char* cameraId, uint8_t* volume);
int32_t tarn_cmd_get_rssi_req(const char* cameraId, int8_t* rssi);
int32_t tarn_cmd_stop_contents_req(const char* cameraId);
int32_t tarn_cmd_format_storage_req(const char* cameraId, int32_t* detail);
int32_t tarn_cmd_get_recording_info_req(const char* cameraId, int32_t protocolVersion, uint16_t value,
                                        tarn_recording_info* info);
int32_t tarn_cmd_stop_timelapse_req(const char* cameraId);
int32_t tarn_cmd_set_sd_setting_req(const char* cameraId, uint8_t value);
int32_t tarn_cmd_get_sd_setting_req(const char* cameraId, int32_t* value);
int32_t tarn_cmd_set_mic_sensitivity(const char* cameraId, uint8_t sensitivity);
int32_t tarn_cmd_get_mic_sensitivity(const char* cameraId, uint8_t* sensitivity);
int32_t tarn_cmd_change_live_resolution(const char* cameraId, int32_t resolution);
int32_t tarn_cmd_transfer_fenro_command(const char* cameraId, const void* packet, int32_t length);
// count is the number of entries read from regions, and TARN_MAX_MD_REGIONS gives the largest
// setting one frame carries.
int32_t tarn_cmd_set_korvit_md_setting_req(const char* cameraId, const tarn_md_region* regions, int32_t count);
// capacity is the room in regions, and count is a separate output, so the caller can tell how many
// entries came back.
int32_t tarn_cmd_get_korvit_md_setting_req(const char* cameraId, tarn_md_region* regions, int32_t capacity,
                                           int32_t* count);
// mac is a fixed six-byte array, one byte per address octet.
int32_t tarn_cmd_get_mac_addres_req(const char* cameraId, uint8_t mac[6]);
int32_t tarn_cmd_night_vision_max(const char* cameraId, uint16_t maximumTime);
int32_t tarn_cmd_set_time_req(const char* cameraId, const QLX_Time* time);
int32_t tarn_cmd_get_time_req(const char* cameraId, QLX_Time* time);
int32_t tarn_cmd_set_pairing_password_req(const char* cameraId, const char* currentPassword, const char* newPassword);
int32_t tarn_cmd_set_exposure_time_req(const char* cameraId, double exposure);
int32_t tarn_cmd_get_exposure_time_req(const char* cameraId, double* exposure);
// The name is given with an explicit length rather than as a terminated string.
int32_t tarn_cmd_set_camera_name_req(const char* cameraId, const char* name, int32_t length);
// size is the capacity of the name buffer the camera's answer is written into.
int32_t tarn_cmd_get_camera_name_req(const char* cameraId, char* name, int32_t size);

// Firmware update time-out by the camera's device type.
int32_t tarn_fw_update_timeout_ms(const char* cameraId);
