/*
 * Runs the set, get and bulk command patterns for one handle on top of tavikw_transact,
 * tavikw_fetch_block and ReadBlocks. A VisionCall holds visionLock for its whole life, so the
 * exchanges of one export are never interleaved with another's. A request's payload is written
 * into the handle's send buffer just past the header space, and transact sends it along with its
 * length. get then fetches block 0 and reads that block's data in place in the receive buffer.
 */
#include "vision_call.h"

namespace tavikw {

TavikW_Result CheckHandleAndStatus(const TavikW_Handle* handle, uint8_t* status)
{
    if (!ValidHandle(handle))
        return TavikW_Result_BadHandle;
    if (!status)
        return TavikW_Result_BadArgument;
    *status = 0;
    return TavikW_Result_Success;
}

// The lock is taken here and held until the object is destroyed, across every exchange made
// through it.
VisionCall::VisionCall(TavikW_Handle* handle, uint8_t* status) : lock_(visionLock), handle_(handle), status_(status) {}

LeWriter VisionCall::payload()
{
    return LeWriter(handle_->sendBuffer + requestHeaderSize, bufferSize - requestHeaderSize);
}

LeWriter VisionCall::passThrough(uint8_t innerCode, uint16_t innerLength)
{
    LeWriter w = payload();
    w.u8(passThroughMark).u8(innerCode).u16(innerLength);
    return w;
}

TavikW_Result VisionCall::transact(uint8_t code, const LeWriter& payload, int32_t expectedSize, TavikW_Transaction& tx)
{
    tx = TavikW_Transaction{};
    tx.code = code;
    tx.payloadLength = static_cast<int32_t>(payload.size());
    tx.expectedSize = expectedSize;
    return tavikw_transact(handle_, status_, &tx);
}

TavikW_Result VisionCall::readBlocks(TavikW_Transaction& tx, int32_t total, uint8_t* dest)
{
    return ReadBlocks(handle_, status_, &tx, total, dest);
}

TavikW_Result VisionCall::set(uint8_t code, const LeWriter& payload)
{
    TavikW_Transaction tx;
    return transact(code, payload, 0, tx);
}

TavikW_Result VisionCall::get(uint8_t code, const LeWriter& payload, int32_t n, LeReader& data)
{
    TavikW_Transaction tx;
    TavikW_Result r = transact(code, payload, n, tx);
    if (!Accepted(r, status_))
        return r;
    // The reply header was checked against n as a total. The block fetch now needs index 0 and n
    // as its own block length.
    tx.blockIndex = 0;
    tx.expectedSize = n;
    r = tavikw_fetch_block(status_, &tx, handle_);
    if (Accepted(r, status_))
        data = LeReader(handle_->receiveBuffer + blockHeaderSize, static_cast<size_t>(n));
    return r;
}

TavikW_Result VisionCall::bulk(uint8_t code, const LeWriter& payload, int32_t size, uint8_t* dest)
{
    TavikW_Transaction tx;
    const TavikW_Result r = transact(code, payload, size, tx);
    if (!Accepted(r, status_))
        return r;
    return readBlocks(tx, size, dest);
}

}  // namespace tavikw
