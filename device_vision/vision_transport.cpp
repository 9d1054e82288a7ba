#include "vision_transport.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>

namespace tavikw {
namespace {

// Who may fill the reply slot: the handle whose command is in flight and its camera. The callback copies
// under the mutex, so a disarm waits for a copy under way and no reply lands after it. The camera link
// keeps the callback registered between commands (registering it touches every camera record there); a
// reply that comes while nothing is armed is dropped here, as the camera link would drop it with no
// callback set.
struct ReplySlot {
    std::mutex mutex;
    std::condition_variable arrivedSignal;
    TavikW_Handle* armed = nullptr;
    QLX_CameraHandle camera = nullptr;
    bool replyArrived = false;
    // The user data the camera link holds with our callback; changed under visionLock, forgotten when the
    // camera link starts or ends (which drops its callbacks).
    std::atomic<TavikW_Handle*> registered{nullptr};
};

ReplySlot& Slot()
{
    static ReplySlot slot;
    return slot;
}

CameraLink& Link()
{
    static CameraLink link;
    return link;
}

std::atomic<int64_t> replyTimeoutMs{180000};

// Returns whether a reply had arrived.
bool ClearSlot()
{
    ReplySlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    const bool arrived = slot.replyArrived;
    slot.armed = nullptr;
    slot.camera = nullptr;
    slot.replyArrived = false;
    return arrived;
}

// Registers the callback with the handle as its user data unless the camera link already holds exactly
// that. Called under visionLock, the only place that changes the registration.
int32_t RegisterFor(TavikW_Handle* handle)
{
    ReplySlot& slot = Slot();
    if (slot.registered == handle)
        return TavikW_Result_Success;
    const CameraLink& link = Link();
    const int32_t r =
        link.setReplyCallback ? link.setReplyCallback(&tavikw_reply_callback, handle) : TavikW_Result_Failure;
    slot.registered = r == TavikW_Result_Success ? handle : nullptr;
    return r;
}

TavikW_Result tavikw_arm_reply(TavikW_Handle* handle)
{
    const int32_t r = RegisterFor(handle);
    if (r != TavikW_Result_Success)
        return tavikw_map_result(r);
    ReplySlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.armed = handle;
    slot.camera = handle->camera;
    slot.replyArrived = false;
    return TavikW_Result_Success;
}

TavikW_Result tavikw_send(TavikW_Handle* handle, uint8_t code, int32_t payloadLength)
{
    tavikw_put_header(handle->sendBuffer, code, payloadLength);
    const TavikW_Result armed = tavikw_arm_reply(handle);
    if (armed != TavikW_Result_Success)
        return armed;
    const CameraLink& link = Link();
    const int32_t r = link.transfer(handle->camera, handle->sendBuffer, payloadLength + requestHeaderSize);
    if (r != TavikW_Result_Success)
        ClearSlot();
    return tavikw_map_result(r);
}

TavikW_Result tavikw_wait_reply()
{
    ReplySlot& slot = Slot();
    {
        std::unique_lock<std::mutex> lock(slot.mutex);
        slot.arrivedSignal.wait_for(lock, std::chrono::milliseconds(replyTimeoutMs.load()),
                                    [&] { return slot.replyArrived; });
    }
    return ClearSlot() ? TavikW_Result_Success : TavikW_Result_Timeout;
}

}  // namespace

bool ValidHandle(const TavikW_Handle* handle) { return handle && handle->signature == handleSignature; }

void SetCameraLink(const CameraLink& link)
{
    Link() = link;
    ForgetRegistration();
}

void ForgetRegistration() { Slot().registered = nullptr; }

void SetReplyTimeout(std::chrono::milliseconds timeout) { replyTimeoutMs = timeout.count(); }

std::mutex visionLock;

TavikW_Result tavikw_map_result(int32_t code)
{
    if ((code >= 1 && code <= 7) || (code >= 11 && code <= 14))
        return code;
    return TavikW_Result_Failure;
}

int32_t tavikw_reply_callback(QLX_CameraHandle camera, void* userData, const void* data, int32_t length)
{
    if (!camera || !userData || !data)
        return TavikW_Result_BadArgument;
    ReplySlot& slot = Slot();
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        if (slot.armed != userData || slot.camera != camera)
            return TavikW_Result_BadArgument;
        if (slot.replyArrived)
            return TavikW_Result_Failure;
        // The length is kept as it came, so the checks refuse an oversized reply; only its first bytes fit.
        const int32_t copied = std::clamp(length, 0, bufferSize);
        if (copied > 0)
            std::memcpy(slot.armed->receiveBuffer, data, static_cast<size_t>(copied));
        slot.armed->receivedLength = length;
        slot.replyArrived = true;
    }
    // Woken after the unlock, the waiter does not block at once on the mutex this thread holds.
    slot.arrivedSignal.notify_all();
    return TavikW_Result_Success;
}

TavikW_Result tavikw_transact(TavikW_Handle* handle, uint8_t* status, TavikW_Transaction* tx)
{
    if (!status)
        return TavikW_Result_BadArgument;
    *status = 0;
    if (!tx)
        return TavikW_Result_BadArgument;
    tx->reportedTotal = 0;
    tx->reportedBlocks = 0;
    const TavikW_Result r = tavikw_send(handle, tx->code, tx->payloadLength);
    if (r != TavikW_Result_Success)
        return r;
    return tavikw_check_reply(status, handle, tx);
}

TavikW_Result tavikw_check_reply(uint8_t* status, TavikW_Handle* handle, TavikW_Transaction* tx)
{
    if (!status)
        return TavikW_Result_BadArgument;
    if (!handle)
        return TavikW_Result_BadHandle;
    TavikW_Result r = tavikw_wait_reply();
    if (r != TavikW_Result_Success)
        return r;
    ReplyHeader header;
    r = ParseReplyHeader(handle->receiveBuffer, handle->receivedLength, tx->expectedSize, header);
    *status = header.status;
    tx->reportedTotal = header.total;
    tx->reportedBlocks = header.blocks;
    return r;
}

TavikW_Result tavikw_fetch_block(uint8_t* status, TavikW_Transaction* tx, TavikW_Handle* handle)
{
    if (!status)
        return TavikW_Result_BadArgument;
    *status = 0;
    if (!tx)
        return TavikW_Result_BadArgument;
    LeWriter(handle->sendBuffer + requestHeaderSize, 5).u8(tx->code).i32(tx->blockIndex);
    TavikW_Result r = tavikw_send(handle, blockFetchCode, 5);
    if (r != TavikW_Result_Success)
        return r;
    r = tavikw_wait_reply();
    if (r != TavikW_Result_Success)
        return r;
    return ParseBlockReply(handle->receiveBuffer, handle->receivedLength, tx->expectedSize, *status);
}

TavikW_Result ReadBlocks(TavikW_Handle* handle, uint8_t* status, TavikW_Transaction* tx, int32_t total, uint8_t* dest)
{
    int32_t remaining = total;
    for (tx->blockIndex = 0; tx->blockIndex < tx->reportedBlocks; ++tx->blockIndex) {
        if (remaining <= 0)
            return TavikW_Result_MalformedReply;
        tx->expectedSize = std::min(blockSize, remaining);
        const TavikW_Result r = tavikw_fetch_block(status, tx, handle);
        if (r != TavikW_Result_Success || *status != 0)
            return r;
        std::memcpy(dest, handle->receiveBuffer + blockHeaderSize, static_cast<size_t>(tx->expectedSize));
        dest += tx->expectedSize;
        remaining -= tx->expectedSize;
    }
    return TavikW_Result_Success;
}

void DisarmFor(TavikW_Handle* handle)
{
    ReplySlot& slot = Slot();
    if (slot.registered == handle) {
        const CameraLink& link = Link();
        if (link.setReplyCallback)
            link.setReplyCallback(nullptr, nullptr);
        slot.registered = nullptr;
    }
    bool armed;
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        armed = slot.armed == handle;
    }
    if (armed)
        ClearSlot();
}

}  // namespace tavikw
