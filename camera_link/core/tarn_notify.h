#pragma once
// Camera notifications, as the session's receive thread hands them over: status changes into the status
// table and to the change handlers, vision replies and events to the vision handlers, the storage-format
// result and the firmware upload progress.
#include "tarn_command.h"

#include <cstdint>

int32_t tarn_checkCameraStatusNotification(int32_t index, const uint8_t* frame, int32_t frameLength);
void tarn_handle_inline_notification(int32_t index, uint32_t commandId, const uint8_t* data, int32_t length);
int32_t tarn_notify_fenro_command(int32_t index, const uint8_t* data, int32_t length);
int32_t tarn_notify_fenro_event(int32_t index, const uint8_t* data, int32_t length);
int32_t tarn_set_fenro_command_handler(const char* cameraId, tarn_fenro_handler handler, void* context);
int32_t tarn_set_fenro_command_handler_ext(const char* cameraId, tarn_fenro_handler handler, void* context);
int32_t tarn_set_fenro_event_handler(const char* cameraId, tarn_fenro_handler handler, void* context);
int32_t tarn_set_fenro_event_handler_ext(const char* cameraId, tarn_fenro_handler handler, void* context);
