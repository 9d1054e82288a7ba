// The exported flat functions: each checks the handle first, then hands over to the handle record.
#include "handle.h"

#include <cstring>

namespace {

// The version block: the text, then zero bytes to the end of the block.
constexpr char kVersionText[] =
    "[module]=OlvoPe\n[ver]=1. 0. 0. 6835\n[platform]=Windows(32bit)\n[rom]=\n[img_order]=\n[custom_no]=0\n"
    "[verinfo_extra]=       ";
static_assert(sizeof kVersionText <= OLVOPE_VERSION_TEXT_SIZE);

template <class Call>
int32_t WithHandle(OlvoPe_Handle handle, Call call)
{
    if (handle == nullptr)
        return OLVOPE_NULL_HANDLE;
    return call(*handle);
}

}  // namespace

int32_t OlvoPe_GetVersion(uint8_t* major, uint8_t* minor)
try {
    if (major == nullptr || minor == nullptr)
        return OLVOPE_INVALID_ARGUMENT;
    *major = 1;
    *minor = 1;
    return OLVOPE_OK;
} catch (...) {
    return OLVOPE_INTERNAL_ERROR;
}

int32_t OlvoPe_GetVersionText(char out[OLVOPE_VERSION_TEXT_SIZE])
try {
    if (out == nullptr)
        return OLVOPE_INVALID_ARGUMENT;
    std::memset(out, 0, OLVOPE_VERSION_TEXT_SIZE);
    std::memcpy(out, kVersionText, sizeof kVersionText - 1);
    return OLVOPE_OK;
} catch (...) {
    return OLVOPE_INTERNAL_ERROR;
}

OlvoPe_Handle OlvoPe_CreateHandle(const int32_t config[OLVOPE_CONFIG_ENTRIES], int32_t capacity)
try {
    return OlvoPe_HandleRecord::Create(config, capacity);
} catch (...) {
    return nullptr;
}

int32_t OlvoPe_DeleteHandle(OlvoPe_Handle handle)
try {
    return WithHandle(handle, [](OlvoPe_HandleRecord& h) {
        delete &h;
        return OLVOPE_OK;
    });
} catch (...) {
    return OLVOPE_INTERNAL_ERROR;
}

int32_t OlvoPe_Clear(OlvoPe_Handle handle)
try {
    return WithHandle(handle, [](OlvoPe_HandleRecord& h) {
        h.Clear();
        return OLVOPE_OK;
    });
} catch (...) {
    return OLVOPE_INTERNAL_ERROR;
}

int32_t OlvoPe_SetFrameResult(OlvoPe_Handle handle, const OlvoPe_FaceList* faces)
try {
    return WithHandle(handle, [faces](OlvoPe_HandleRecord& h) { return h.SetFrameResult(faces); });
} catch (...) {
    return OLVOPE_INTERNAL_ERROR;
}

int32_t OlvoPe_Execute(OlvoPe_Handle handle)
try {
    return WithHandle(handle, [](OlvoPe_HandleRecord& h) {
        h.Execute();
        return OLVOPE_OK;
    });
} catch (...) {
    return OLVOPE_INTERNAL_ERROR;
}

int32_t OlvoPe_GetResult(OlvoPe_Handle handle, OlvoPe_FaceList* out)
try {
    return WithHandle(handle, [out](OlvoPe_HandleRecord& h) { return h.GetResult(out); });
} catch (...) {
    return OLVOPE_INTERNAL_ERROR;
}

int32_t OlvoPe_SetDirectionWindow(OlvoPe_Handle handle, int32_t udMin, int32_t udMax, int32_t lrMin, int32_t lrMax)
try {
    return WithHandle(handle, [=](OlvoPe_HandleRecord& h) { return h.SetDirectionWindow(udMin, udMax, lrMin, lrMax); });
} catch (...) {
    return OLVOPE_INTERNAL_ERROR;
}

int32_t OlvoPe_GetDirectionWindow(OlvoPe_Handle handle, int32_t* udMin, int32_t* udMax, int32_t* lrMin, int32_t* lrMax)
try {
    return WithHandle(handle, [=](OlvoPe_HandleRecord& h) { return h.GetDirectionWindow(udMin, udMax, lrMin, lrMax); });
} catch (...) {
    return OLVOPE_INTERNAL_ERROR;
}

int32_t OlvoPe_SetDirectionThreshold(OlvoPe_Handle handle, int32_t threshold)
try {
    return WithHandle(handle, [=](OlvoPe_HandleRecord& h) { return h.SetDirectionThreshold(threshold); });
} catch (...) {
    return OLVOPE_INTERNAL_ERROR;
}

int32_t OlvoPe_GetDirectionThreshold(OlvoPe_Handle handle, int32_t* threshold)
try {
    return WithHandle(handle, [=](OlvoPe_HandleRecord& h) { return h.GetDirectionThreshold(threshold); });
} catch (...) {
    return OLVOPE_INTERNAL_ERROR;
}

int32_t OlvoPe_SetFrameCount(OlvoPe_Handle handle, int32_t frameCount)
try {
    return WithHandle(handle, [=](OlvoPe_HandleRecord& h) { return h.SetFrameCount(frameCount); });
} catch (...) {
    return OLVOPE_INTERNAL_ERROR;
}

int32_t OlvoPe_GetFrameCount(OlvoPe_Handle handle, int32_t* frameCount)
try {
    return WithHandle(handle, [=](OlvoPe_HandleRecord& h) { return h.GetFrameCount(frameCount); });
} catch (...) {
    return OLVOPE_INTERNAL_ERROR;
}
