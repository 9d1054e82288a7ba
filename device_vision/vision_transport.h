#pragma once
// One vision command exchange over the camera link: the handle and its two buffers, the process-wide
// reply slot that the camera link's vision callback fills, the wait for a reply, the checks of the reply
// header and of fetched blocks, and the process-wide lock that keeps an export's exchanges alone.
#include "tavikw_api.h"
#include "vision_wire.h"

#include <chrono>
#include <cstdint>
#include <mutex>

struct TavikW_Handle {
    uint32_t signature;
    QLX_CameraHandle camera;
    uint8_t* sendBuffer;
    int32_t reserved;
    uint8_t* receiveBuffer;
    int32_t receivedLength;
    // The album size TavikW_GetAlbumSize last reported: the caller sized ReadAlbum's buffer from it.
    int32_t reportedAlbumSize;
};

namespace tavikw {

constexpr uint32_t handleSignature = 0x74766B77;  // "tvkw"
constexpr int32_t bufferSize = 1 << 20;

bool ValidHandle(const TavikW_Handle* handle);

// The camera link calls this library makes; the shared library binds libqlx's, tests may bind others.
using ReplyCallback = int32_t (*)(QLX_CameraHandle camera, void* userData, const void* data, int32_t length);
struct CameraLink {
    int32_t (*transfer)(QLX_CameraHandle camera, const void* packet, int32_t length) = nullptr;
    int32_t (*setReplyCallback)(ReplyCallback callback, void* userData) = nullptr;
};
void SetCameraLink(const CameraLink& link);
// The camera link has dropped its callbacks (initialised or finalised): the next command registers again.
void ForgetRegistration();

// How long a command waits for its reply (180 s unless shortened, for tests).
void SetReplyTimeout(std::chrono::milliseconds timeout);

// Held by every vision export from before its first exchange to after its last one.
extern std::mutex visionLock;

struct TavikW_Transaction {
    uint8_t code = 0;
    int32_t payloadLength = 0;
    int32_t expectedSize = 0;  // reply header: the total it must announce or anySize; block fetch: its length
    int32_t blockIndex = 0;
    int32_t reportedTotal = 0;
    int32_t reportedBlocks = 0;
};

// 1..7 and 11..14 pass, every other camera link result becomes 8.
TavikW_Result tavikw_map_result(int32_t code);

// The camera link's vision callback: copies a reply for the armed handle and its camera into the
// handle's receive buffer; anything else is ignored.
int32_t tavikw_reply_callback(QLX_CameraHandle camera, void* userData, const void* data, int32_t length);

// Waits for the reply to the command just sent and checks its header against tx->expectedSize; writes the
// status byte and the announced total and block count.
TavikW_Result tavikw_check_reply(uint8_t* status, TavikW_Handle* handle, TavikW_Transaction* tx);
// Sends the request in the send buffer (header written here) and checks the reply header.
TavikW_Result tavikw_transact(TavikW_Handle* handle, uint8_t* status, TavikW_Transaction* tx);
// Fetches block tx->blockIndex of tx->expectedSize bytes; its data is at receiveBuffer + 6.
TavikW_Result tavikw_fetch_block(uint8_t* status, TavikW_Transaction* tx, TavikW_Handle* handle);
// Fetches the tx->reportedBlocks blocks of total bytes into dest.
TavikW_Result ReadBlocks(TavikW_Handle* handle, uint8_t* status, TavikW_Transaction* tx, int32_t total, uint8_t* dest);

// Drops the handle's claim on the reply slot and its registration with the camera link (a late reply then
// finds nothing armed). Under visionLock.
void DisarmFor(TavikW_Handle* handle);

}  // namespace tavikw
