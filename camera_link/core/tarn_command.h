#pragma once
// Per-camera command state: one request in flight per camera (register the reply, send, wait, take the
// reply), the session's receive thread that cuts frames and hands them out, the keepalive watch and the
// reassembly of vision files.
#include "tarn_frame.h"
#include "tarn_network.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using tarn_format_handler = int32_t (*)(int32_t result, void* context);
using tarn_fenro_handler = int32_t (*)(const char* cameraId, void* context, const uint8_t* data, int32_t length);

// Largest vision file the library accepts from a camera; a larger announced size is refused before
// anything is allocated.
constexpr uint32_t TARN_MAX_FILE_SIZE = 64u << 20;

struct tarn_fenro_slot {
    tarn_fenro_handler handler = nullptr;
    void* context = nullptr;
};

struct tarn_command_state {
    std::mutex commandMutex;  // one request exchange (or a whole upload) at a time
    std::thread receiveThread;
    std::atomic<uint8_t> running{0};

    // Everything a requester and the receive thread share is guarded by m, so a late reply, a
    // time-out and the requester's free of a buffer never overlap.
    std::mutex m;
    std::condition_variable cv;
    uint32_t expectedId = 0;
    bool pending = false, arrived = false, notSupported = false;
    // The session whose request is pending. A request of a session that has ended (the camera was
    // disconnected while its requester waited) never blocks the requests of the next session.
    int32_t pendingSession = -1;
    std::vector<uint8_t> response;

    tarn_format_handler formatHandler = nullptr;
    void* formatContext = nullptr;
    tarn_change_handler changeHandlers[TARN_CHANGE_SLOTS] = {};
    void* changeContexts[TARN_CHANGE_SLOTS] = {};
    tarn_fenro_slot fenroCommand, fenroCommandExt, fenroEvent, fenroEventExt;

    std::atomic<uint32_t> keepalivePeriodStart{0};
    std::atomic<uint8_t> keepaliveSeen{0}, keepalivePaused{0};

    // Vision file download (under m).
    bool fileActive = false;
    bool fileHeaderTaken = false;  // a download takes one header; another one fails it
    uint32_t fileDataId = 0;
    uint8_t* fileBuffer = nullptr;  // grows with the parts, up to fileTotalSize
    uint32_t fileCapacity = 0;
    uint32_t fileReceived = 0, fileTotalSize = 0, fileTotalParts = 0, fileLastPart = 0;
    uint8_t fileSequence = 0;

    // Firmware upload (the uploading thread; the progress comes from the receive thread).
    std::atomic<uint8_t> uploadActive{0};
    uint32_t uploadDataId = 0, uploadBodySize = 0, uploadTotalParts = 0, uploadSentParts = 0;
    uint8_t uploadSequence = 0;
    std::atomic<uint32_t> uploadHandle{0};
    uint16_t uploadChannel = 0;
    FILE* uploadFile = nullptr;
    int32_t uploadChannelHandle = -1;
    std::atomic<uint32_t> uploadProgress{0};
    // Results 0x4001B and 0x4001C of a running upload (under m), kept until the uploader takes them:
    // the camera may send both before the uploader could register for either.
    std::vector<uint8_t> uploadNotice[2];
};

constexpr uint32_t TARN_UPLOAD_RESULT_NTF = 0x4001B;
constexpr uint32_t TARN_UPDATE_RESULT_NTF = 0x4001C;

tarn_command_state& tarn_command_record(int32_t index);

int32_t tarn_initialize_command();
int32_t tarn_finalize_command();
int32_t tarn_start_command_thread(int32_t sessionId);
int32_t tarn_stop_command_thread(int32_t sessionId);

int32_t tarn_requestCommand(int32_t sessionId, uint32_t expectedId);
int32_t tarn_cancelCommand(int32_t sessionId);
// Waits for the registered reply; timeoutMs 0 or less waits until the reply comes or the receive thread
// stops. frame holds TARN_FRAME_BUFFER bytes.
int32_t tarn_reciveCommand(int32_t sessionId, uint32_t commandId, int32_t timeoutMs, uint8_t* frame,
                           int32_t* frameLength);
int32_t tarn_set_changes_handler(const char* cameraId, tarn_change_handler handler, void* context);
int32_t tarn_set_format_handler(const char* cameraId, tarn_format_handler handler, void* context);
void tarn_set_fenro_command_timeout(int32_t ms);
int32_t tarn_get_fenro_command_timeout();

// One exchange on a session: register the reply, send the frame, wait, check the reply and copy its
// data out (data holds TARN_FRAME_BUFFER bytes). The caller holds the command mutex where one applies.
int32_t tarn_exchange(int32_t sessionId, const uint8_t* frame, int32_t frameLength, uint32_t replyId, int32_t timeoutMs,
                      uint8_t* data, int32_t* dataLength);
// The same on the camera's index found before: the exchange looks the camera up no more.
int32_t tarn_exchange_at(int32_t index, int32_t sessionId, const uint8_t* frame, int32_t frameLength, uint32_t replyId,
                         int32_t timeoutMs, uint8_t* data, int32_t* dataLength);

// Hands the frames among n bytes just read into reader.space() to their receivers, as the receive thread
// of camera index does.
void tarn_take_received(int32_t index, tarn_frame_reader& reader, int32_t n);
