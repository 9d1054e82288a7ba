#pragma once
// The command link: the bytes of a camera's command session and of its extra data channels, over a TCP
// socket to the camera's port 55555 for a local session and over P2P reliable channels otherwise. Each
// mode is one table of operations; connecting, the command layer and the uploads reach both through it.
#include "tarn_session_table.h"

#include <cstdint>

constexpr uint16_t TARN_LOCAL_PORT = 55555;
constexpr uint8_t TARN_COMMAND_CHANNEL = 10;

struct tarn_link_ops {
    // Opens the command session to the camera and writes it into the record: 1, or the failure, with the
    // connect error set.
    int32_t (*open)(tarn_network_manage& rec, const char* cameraId, int32_t* sessionIdOut);
    // Ends the record's session; only connect and disconnect call it, under the record mutex.
    void (*close)(tarn_network_manage& rec);
    int32_t (*send)(tarn_network_manage& rec, int32_t sessionId, const void* data, int32_t length);
    int32_t (*recv)(tarn_network_manage& rec, int32_t sessionId, int32_t timeoutMs, void* buffer, int32_t size,
                    int32_t* received);
    int32_t (*open_channel)(tarn_network_manage& rec, int32_t channel, int32_t* handle);
    int32_t (*send_channel)(int32_t handle, const void* data, int32_t length);
    int32_t (*close_channel)(int32_t handle);
};

// The operations of a local (TCP) or a P2P link.
const tarn_link_ops& tarn_link(bool local);
// Local sessions are numbered apart from P2P session ids.
bool tarn_is_local_session(int32_t sessionId);

// The error of the last connect that failed (0 after one that succeeded).
int32_t tarn_get_last_connect_error();
void tarn_set_last_connect_error(int32_t error);

// Command session.
int32_t tarn_sendCommand(int32_t sessionId, const void* data, int32_t length);
// The same on the camera's index found before, while its record still holds the session.
int32_t tarn_send_on_record(int32_t index, int32_t sessionId, const void* data, int32_t length);
int32_t tarn_recvCommand(int32_t sessionId, int32_t timeoutMs, void* buffer, int32_t size, int32_t* received);

// Extra data channels (uploads).
int32_t tarn_open_channel(const char* cameraId, int32_t channel, int32_t* handle);
int32_t tarn_send_command_channel(const char* cameraId, int32_t handle, const void* data, int32_t length);
int32_t tarn_close_channel(const char* cameraId, int32_t handle);
