#include "handle.h"

#include <algorithm>
#include <cstring>
#include <new>

OlvoPe_HandleRecord* OlvoPe_HandleRecord::Create(const int32_t* config, int32_t capacity)
{
    if (config == nullptr || capacity < 1 || capacity > OLVOPE_MAX_CAPACITY)
        return nullptr;
    std::unique_ptr<OlvoPe_HandleRecord> handle(new (std::nothrow) OlvoPe_HandleRecord);
    if (!handle)
        return nullptr;
    // Input, the history frames and output, capacity rows each.
    const size_t rowsPerBlock = static_cast<size_t>(capacity) * olvope::kRowSlots;
    const size_t total = rowsPerBlock * (OLVOPE_HISTORY_FRAMES + 2);
    handle->buffer.reset(new (std::nothrow) int32_t[total]());
    if (!handle->buffer)
        return nullptr;
    handle->capacity = capacity;
    int32_t* next = handle->buffer.get();
    auto take = [&next, rowsPerBlock] {
        int32_t* rows = next;
        next += rowsPerBlock;
        return rows;
    };
    handle->inputRows = take();
    for (OlvoPe_HandleRecord::Frame& frame : handle->history)
        frame.rows = take();
    handle->outputRows = take();
    std::copy_n(config, OLVOPE_CONFIG_ENTRIES, handle->config);
    return handle.release();
}

void OlvoPe_HandleRecord::Clear()
{
    // Rows past a frame's count are never read, so emptying the counts forgets every row.
    for (Frame& frame : history)
        frame.count = 0;
}

int32_t OlvoPe_HandleRecord::GetResult(OlvoPe_FaceList* out) const
{
    if (out == nullptr || out->outputs == nullptr)
        return OLVOPE_INVALID_ARGUMENT;
    out->count = outputCount;
    std::memcpy(out->outputs, outputRows, sizeof(OlvoPe_FaceOutput) * static_cast<size_t>(outputCount));
    return OLVOPE_OK;
}

namespace {

bool IsAngle(int32_t value) { return value >= -90 && value <= 90; }

int32_t SetInRange(int32_t& setting, int32_t value, int32_t min, int32_t max)
{
    if (value < min || value > max)
        return OLVOPE_INVALID_ARGUMENT;
    setting = value;
    return OLVOPE_OK;
}

int32_t Read(int32_t setting, int32_t* out)
{
    if (out == nullptr)
        return OLVOPE_INVALID_ARGUMENT;
    *out = setting;
    return OLVOPE_OK;
}

}  // namespace

int32_t OlvoPe_HandleRecord::SetDirectionWindow(int32_t udMinimum, int32_t udMaximum, int32_t lrMinimum,
                                                int32_t lrMaximum)
{
    if (!IsAngle(udMinimum) || !IsAngle(udMaximum) || !IsAngle(lrMinimum) || !IsAngle(lrMaximum) ||
        udMinimum > udMaximum || lrMinimum > lrMaximum)
        return OLVOPE_INVALID_ARGUMENT;
    udMin = udMinimum;
    udMax = udMaximum;
    lrMin = lrMinimum;
    lrMax = lrMaximum;
    return OLVOPE_OK;
}

int32_t OlvoPe_HandleRecord::GetDirectionWindow(int32_t* udMinimum, int32_t* udMaximum, int32_t* lrMinimum,
                                                int32_t* lrMaximum) const
{
    if (udMinimum == nullptr || udMaximum == nullptr || lrMinimum == nullptr || lrMaximum == nullptr)
        return OLVOPE_INVALID_ARGUMENT;
    *udMinimum = udMin;
    *udMaximum = udMax;
    *lrMinimum = lrMin;
    *lrMaximum = lrMax;
    return OLVOPE_OK;
}

int32_t OlvoPe_HandleRecord::SetDirectionThreshold(int32_t threshold)
{
    return SetInRange(directionThreshold, threshold, 1, 1000);
}

int32_t OlvoPe_HandleRecord::GetDirectionThreshold(int32_t* threshold) const
{
    return Read(directionThreshold, threshold);
}

int32_t OlvoPe_HandleRecord::SetFrameCount(int32_t count)
{
    return SetInRange(frameCount, count, 1, OLVOPE_HISTORY_FRAMES);
}

int32_t OlvoPe_HandleRecord::GetFrameCount(int32_t* count) const { return Read(frameCount, count); }
