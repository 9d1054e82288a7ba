#pragma once
// The command patterns every vision export is made of (set command, get command, bulk read), run on one
// handle under the process-wide lock, with the camera's status byte kept in the caller's status.
#include "vision_transport.h"

#include <cstdint>
#include <mutex>

namespace tavikw {

// The checks every vision export starts with: 20 for a bad handle, 2 for a NULL status pointer, else 1
// with *status cleared.
TavikW_Result CheckHandleAndStatus(const TavikW_Handle* handle, uint8_t* status);

// Whether an exchange went through and the camera accepted it.
inline bool Accepted(TavikW_Result r, const uint8_t* status) { return r == TavikW_Result_Success && *status == 0; }

class VisionCall {
public:
    VisionCall(TavikW_Handle* handle, uint8_t* status);

    // A writer over the request's payload in the send buffer.
    LeWriter payload();
    // A pass-through request (command 0x00) whose inner data the caller appends.
    LeWriter passThrough(uint8_t innerCode, uint16_t innerLength);

    // Set command: the reply must announce no data.
    TavikW_Result set(uint8_t code, const LeWriter& payload);
    // Get command of n bytes (at most 1024): on success `data` reads them from the receive buffer.
    TavikW_Result get(uint8_t code, const LeWriter& payload, int32_t n, LeReader& data);
    // Bulk read of exactly size bytes into dest.
    TavikW_Result bulk(uint8_t code, const LeWriter& payload, int32_t size, uint8_t* dest);
    // The exchange alone, for replies of a size the caller checks itself.
    TavikW_Result transact(uint8_t code, const LeWriter& payload, int32_t expectedSize, TavikW_Transaction& tx);
    TavikW_Result readBlocks(TavikW_Transaction& tx, int32_t total, uint8_t* dest);

    uint8_t* status() const { return status_; }

private:
    std::lock_guard<std::mutex> lock_;
    TavikW_Handle* handle_;
    uint8_t* status_;
};

}  // namespace tavikw
