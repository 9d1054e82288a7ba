#pragma once
// The session table: one record per camera index (256) with the camera's session, its status and
// capability items, and the callbacks and change handlers set on it; finding a camera's index by its id or
// its session. Connecting and disconnecting (tarn_network.h) fill and clear the records.
#include "p2p_session.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

constexpr int32_t TARN_MAX_CAMERA = 256;
constexpr int32_t TARN_STATUS_ITEMS = 44;

// Status and capability items the library reads (255 = unknown).
enum : int32_t {
    TARN_ITEM_STREAMING_NUM = 7,
    TARN_ITEM_VERSION1 = 8,
    TARN_ITEM_NIGHT_VISION_MODE = 12,
    TARN_ITEM_NIGHT_VISION_STATUS = 13,
    TARN_ITEM_CAMERA_VOLUME = 16,
    TARN_ITEM_DEVICE_TYPE = 18,
    TARN_ITEM_AMR = 19,
    TARN_ITEM_STORAGE_STATUS = 25,
    TARN_ITEM_MOTION_SOUND_DETECTION = 31,
    TARN_ITEM_FAST_DOWNLOAD = 35,
    TARN_ITEM_LOW_ENERGY_NIGHT_VISION = 36,
    TARN_ITEM_EXPOSURE_TIME = 40,
    TARN_ITEM_CAMERA_NAME = 41,
    TARN_ITEM_REBOOT = 42,
    TARN_ITEM_FACTORY_RESET = 43,
};

struct tarn_status_block {
    std::atomic<uint16_t> formatMajor{255};
    std::atomic<uint8_t> formatMinor{255};
    std::atomic<uint8_t> items[TARN_STATUS_ITEMS];
    std::mutex textMutex;
    char versionText[64] = {};
};

// Camera change handler: (event id, context, value).
using tarn_change_handler = int32_t (*)(int32_t eventId, void* context, void* value);
// Live layer's connection information callback: (event, context, value).
using tarn_connection_info_cb = int32_t (*)(int32_t event, void* context, int32_t* value);

constexpr int32_t TARN_CHANGE_SLOTS = 32;

struct tarn_network_manage {
    std::atomic<uint8_t> isConnect{0}, connecting{0}, disconnecting{0}, isLocal{0};
    std::atomic<int32_t> sessionId{-1};
    // The socket of a local session. Looked up, written and closed under sendMutex, so bytes for a
    // session that has ended never reach a descriptor whose number was given out again.
    std::mutex sendMutex;
    std::atomic<int> localSocket{-1};
    int localReadTimeoutMs = -1;  // the read time-out set on localSocket (-1: none yet); the reader's alone
    char cameraId[32] = {};       // written and compared under the table mutex
    char accessToken[257] = {};   // the whole token: the reconnection presents it again
    std::atomic<int32_t> rchId{-1};
    P2PS_SessionInfo sessionInfo{};
    char localIp[16] = {};
    std::atomic<int32_t> connectionType{0};
    std::thread keepaliveThread;
    std::atomic<uint8_t> keepaliveRunning{0};
    std::mutex keepaliveMutex;  // with keepaliveWake, ends the sender's waits at once
    std::condition_variable keepaliveWake;
    std::mutex callbackMutex;  // guards the callbacks and handler slots below
    tarn_connection_info_cb connectionInfoCallback = nullptr;
    void* connectionInfoContext = nullptr;
    tarn_change_handler changeHandlers[TARN_CHANGE_SLOTS] = {};
    void* changeContexts[TARN_CHANGE_SLOTS] = {};
    std::atomic<uint8_t> disconnectNotified{0}, disconnected{0}, reserved{0};
    tarn_status_block status;
    std::mutex mutex;  // the record mutex: connect and disconnect of this record
    std::atomic<uint8_t> reconnectedPending{0}, autoReconnect{0};
    char cameraPassword[65] = {};
    // Sessions opened on the record, the first and every reconnection: the next session may be given the
    // same id, so whatever stands for one session keeps this to know it is still the same.
    std::atomic<uint32_t> sessionsOpened{0};
};

// Index and record access.
int32_t tarn_get_cameraIndex_byCamID(const char* cameraId, uint8_t reserve);
int32_t tarn_get_reserve_cameraIndex_byCamID(const char* cameraId);
int32_t tarn_find_cameraIndex(const char* cameraId);
int32_t tarn_find_cameraIndex_bySessionId(int32_t sessionId);
tarn_network_manage& tarn_network_record(int32_t index);
// Guards every record's camera id and its isConnect and reserved flags against the lookups by id.
std::mutex& tarn_session_table_mutex();
// Sets the record's camera id under the table mutex.
void tarn_set_record_camera_id(tarn_network_manage& rec, const char* cameraId);
// Copies the camera id of an index (out holds 32 bytes).
void tarn_get_cameraId_byIndex(int32_t index, char* out);
bool tarn_network_isconnect(const char* cameraId);
// Which of the camera's sessions is open now (sessionsOpened); 0 while none is (unknown, or lost).
uint32_t tarn_get_session_serial(const char* cameraId);
bool tarn_isLocalConnection(int32_t sessionId);
int32_t tarn_getConnectionType(const char* cameraId);
bool tarn_getLocalIpAddressbySessionId(int32_t sessionId, char* out);
int32_t tarn_network_registCB(const char* cameraId, tarn_connection_info_cb callback, void* context);
int32_t tarn_set_network_changes_handler(const char* cameraId, tarn_change_handler handler, void* context);
// Calls every set change handler slot of the record.
void tarn_notify_camera_changes(int32_t index, int32_t eventId, void* value);
bool tarn_has_change_handler(int32_t index);

// Status block.
uint8_t tarn_get_camera_status(int32_t index, int32_t item);
uint8_t tarn_get_camera_status_byCamID(const char* cameraId, int32_t item);
int32_t tarn_set_camera_status(int32_t index, int32_t item, uint8_t value);
void tarn_reset_camera_status(tarn_status_block* status);
int32_t tarn_set_camera_version_text(const char* cameraId, const char* text);
// Copies the version text (out holds 64 bytes); false for an unknown camera.
bool tarn_get_camera_version_text(const char* cameraId, char* out);

// Copies text into out of size bytes, cut to fit; an empty text for NULL.
void tarn_copy_text(char* out, size_t size, const char* text);
