#pragma once
// The requests of a session being set up, made on the session the connecting caller holds (no connect,
// no command lock).
#include "tarn_session_table.h"

#include <cstdint>

int32_t tarn_cmd_get_camera_version2(int32_t sessionId, uint8_t* major, uint8_t* minor, uint8_t* patch, uint8_t* trial,
                                     uint16_t* product);
// Reads the camera's status items into the camera's record and its format into status.
int32_t tarn_cmd_get_camera_all_status_req(const char* cameraId, int32_t sessionId, tarn_status_block* status);
// 14 when the camera refuses the password.
int32_t tarn_cmd_check_password_req2(int32_t sessionId, const char* password);
int32_t tarn_cmd_check_user_connection_req(int32_t sessionId, const char* cameraId, const char* url, const char* token);
