// The detection export: request, reply read in blocks, unpacked into the caller's record.
#include "detection_codec.h"
#include "vision_call.h"

#include <new>
#include <vector>

using namespace tavikw;

extern "C" TavikW_Result TavikW_ExecuteDetection(TavikW_Handle* handle, const int32_t* flags,
                                                 TavikW_DetectionResult* result, uint8_t* status)
try {
    TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    if (!flags)
        return TavikW_Result_BadArgument;
    // Values other than 0 and 1 are refused, because the mask and size code test the flags only
    // for being non-zero.
    for (int i = 0; i < TavikW_FlagCount; ++i)
        if (flags[i] != 0 && flags[i] != 1)
            return TavikW_Result_BadArgument;
    if (!result)
        return TavikW_Result_BadArgument;
    // Counts are zeroed before any exchange, so an early return leaves an empty result.
    result->bodyCount = result->handCount = result->petCount = result->faceCount = 0;

    VisionCall call(handle, status);
    LeWriter request = call.payload();
    PutDetectionRequest(request, DetectionMask(flags));
    TavikW_Transaction tx;
    // anySize lets the reply length come from the camera; it is checked below and then read in
    // blocks.
    r = call.transact(passThroughCode, request, anySize, tx);
    if (!Accepted(r, status))
        return r;
    // The camera's total and block count are checked before anything is allocated for them.
    if (CheckDetectionTotal(tx.reportedTotal, tx.reportedBlocks, flags) != TavikW_Result_Success)
        return TavikW_Result_MalformedReply;
    std::vector<uint8_t> data;
    try {
        data.resize(static_cast<size_t>(tx.reportedTotal));
    } catch (const std::bad_alloc&) {
        // An allocation failure gives Failure, the same result as the outer catch.
        return TavikW_Result_Failure;
    }
    r = call.readBlocks(tx, tx.reportedTotal, data.data());
    if (!Accepted(r, status))
        return r;
    // Parsing uses the checked total, which equals the buffer's length.
    return ParseDetectionReply(data.data(), tx.reportedTotal, flags, result);
} catch (...) {
    return TavikW_Result_Failure;
}
