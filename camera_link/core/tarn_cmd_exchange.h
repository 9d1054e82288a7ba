#pragma once
// The common exchange of the request functions: build the frame, obtain the camera's session, exchange
// under the camera's command mutex, and hand back the reply's data.
#include "tarn_frame.h"

#include <cstdint>

constexpr int32_t TARN_DEFAULT_TIMEOUT_MS = 5000;

struct tarn_reply {
    uint8_t data[TARN_FRAME_BUFFER];
    int32_t length = 0;
    // A byte of the reply's data; 0 beyond the data the camera sent, so no reader strays past it.
    uint8_t byte(int32_t i) const { return i >= 0 && i < length ? data[i] : 0; }
    uint16_t be16(int32_t i) const { return static_cast<uint16_t>(byte(i) << 8 | byte(i + 1)); }
    uint32_t be32(int32_t i) const
    {
        return static_cast<uint32_t>(byte(i)) << 24 | static_cast<uint32_t>(byte(i + 1)) << 16 |
               static_cast<uint32_t>(byte(i + 2)) << 8 | byte(i + 3);
    }
};

struct tarn_request {
    const char* name;  // the request function, for the log
    uint32_t id;       // request id; the reply id is id + 0x10000
    const uint8_t* data = nullptr;
    int32_t length = 0;
    int32_t timeoutMs = TARN_DEFAULT_TIMEOUT_MS;
    int32_t lengthField = -1;  // a data length field other than the data's length
};

// Steps of a camera-id request: 1 with the reply, or the failing step's result.
int32_t tarn_cmd_exchange(const char* cameraId, const tarn_request& request, tarn_reply* reply);
// The same on a session the caller holds (requests made while connecting): no connect, no lock.
int32_t tarn_cmd_exchange_on_session(int32_t sessionId, const tarn_request& request, tarn_reply* reply);
// Sends without waiting; the registration still keeps other requests out while the frame goes.
int32_t tarn_cmd_send_only(const char* cameraId, const tarn_request& request);
// The camera's session and index, connecting when needed: 1, or the failure.
int32_t tarn_cmd_session(const char* name, const char* cameraId, int32_t* sessionId, int32_t* index);
