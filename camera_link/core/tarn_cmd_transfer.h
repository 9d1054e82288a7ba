#pragma once
// The transfers of a camera's command session: a vision file downloaded in parts, a firmware file
// uploaded over a data channel of its own.
#include <cstdint>

// Downloads the camera's vision file into a buffer the caller frees.
int32_t tarn_cmd_get_fenro_file_req(const char* cameraId, uint32_t fileType, const char* fileName, int32_t timeoutMs,
                                    void** buffer, int32_t* size);
// Uploads the firmware file and waits for the camera's results of the upload and of the update.
int32_t tarn_cmd_upload_local_firmware_req(const char* cameraId, const char* fileName, uint32_t fileSize);
