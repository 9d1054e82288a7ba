// The device file exports: version texts, counting and listing files, reading, writing, deleting and
// requesting them, and the image of the last detection.
#include "file_transfer.h"

#include <cstring>
#include <string_view>

using namespace tavikw;

namespace {

constexpr uint8_t versionTextCode = 0x0F;
constexpr uint8_t fileCountCode = 0x10;
constexpr uint8_t deleteFileCode = 0x28;
constexpr uint8_t requestFileCode = 0x32;
constexpr uint8_t imageSizeCode = 0x60;
constexpr uint8_t imageFileCode = 0x61;
// Version texts are a fixed 256 bytes, copied whole into the caller's buffer.
constexpr int32_t versionTextSize = 256;

// The wire mask of a file type that may be counted and listed (0 for the others).
uint16_t ListableMask(int32_t type)
{
    // Type n maps to bit n - 1: type 2 gives 0x02 and type 6 gives 0x20. Types 1 and 5, and
    // anything outside 2 to 8, give 0 and are refused as bad arguments.
    switch (type) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8:
        return static_cast<uint16_t>(1u << (type - 1));
    default:
        return 0;
    }
}

// The wire mask of an uploaded file's kind from its extension (0: not one of the kinds).
uint16_t UploadMask(std::string_view name)
{
    // The extension is what follows the last dot, compared case-sensitively. "clip.wav" gives
    // 0x08, while "a.JPG", "notes" and ".log" give 0.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return 0;
    const std::string_view ext = name.substr(dot + 1);
    // These masks are the same bits that ListableMask gives for types 2, 3, 4, 6 and 7.
    if (ext == "log")
        return 0x02;
    if (ext == "txt")
        return 0x04;
    if (ext == "wav")
        return 0x08;
    if (ext == "jpg")
        return 0x20;
    if (ext == "yuv")
        return 0x40;
    return 0;
}

// One 4-byte get command without payload or with an int32, read as int32.
TavikW_Result GetInt(VisionCall& call, uint8_t code, const LeWriter& payload, int32_t* out)
{
    LeReader reply(nullptr, 0);
    // out is written only when the reply is accepted; otherwise it keeps its value.
    const TavikW_Result r = call.get(code, payload, 4, reply);
    if (Accepted(r, call.status()))
        *out = reply.i32();
    return r;
}

}  // namespace

extern "C" {

TavikW_Result TavikW_GetDeviceVersionText(TavikW_Handle* handle, int32_t index, uint8_t* text, uint8_t* status)
try {
    TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    // The unsigned cast admits only indexes 0 to 13; negative values become large and fail.
    if (static_cast<uint32_t>(index) > 13 || !text)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    LeReader reply(nullptr, 0);
    // text must hold 256 bytes, and they are copied as sent.
    r = call.get(versionTextCode, call.payload().u8(static_cast<uint32_t>(index)), versionTextSize, reply);
    if (Accepted(r, status))
        reply.bytes(text, versionTextSize);
    return r;
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetFileCount(TavikW_Handle* handle, int32_t type, int32_t* count, uint8_t* status)
try {
    const TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    const uint16_t mask = ListableMask(type);
    if (!mask || !count)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    return GetInt(call, fileCountCode, call.payload().u16(mask), count);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetFileInfo(TavikW_Handle* handle, int32_t type, int32_t index, TavikW_FileInfo* info,
                                 uint8_t* status)
try {
    TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    const uint16_t mask = ListableMask(type);
    if (!mask || !info)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    // index is passed to the camera as given; only the mask is checked here.
    r = FindFile(call, index, mask, &info->fileId);
    if (!Accepted(r, status))
        return r;
    // An id of -1 means no file: name and size are cleared and the call still succeeds.
    if (info->fileId == -1) {
        std::memset(info->name, 0, sizeof info->name);
        info->size = 0;
        return TavikW_Result_Success;
    }
    // The name is filled before the size is asked for, so a failed size request leaves a new name
    // beside the old size.
    return ReadNameAndSize(call, info->fileId, info->name, &info->size);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_ReadFile(TavikW_Handle* handle, const TavikW_FileInfo* info, uint8_t* buffer, uint8_t* status)
try {
    const TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    // The id and size are used as the info holds them; buffer must hold size bytes.
    if (!info || !buffer || info->size < 0)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    return ReadWholeFile(call, info->fileId, info->size, buffer);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_WriteFile(TavikW_Handle* handle, const char* name, int32_t size, const uint8_t* data,
                               uint8_t* status)
try {
    const TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    // Same bounds as the album upload: 1 to 0x200000 bytes.
    if (!name || size < 1 || size > largestUpload || !data)
        return TavikW_Result_BadArgument;
    // Only the extension decides the file kind, so a name without one of the five known extensions
    // is refused before anything is sent.
    const uint16_t mask = UploadMask(name);
    if (!mask)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    return Upload(call, mask, size, data, name);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_DeleteFile(TavikW_Handle* handle, const TavikW_FileInfo* info, uint8_t* status)
try {
    const TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    if (!info)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    // The id is sent exactly as the info holds it.
    return call.set(deleteFileCode, call.payload().i32(info->fileId));
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_RequestFile(TavikW_Handle* handle, TavikW_FileInfo* info, uint8_t* status)
try {
    TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    if (!info)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    // The camera picks the file and returns its id; the name and size are then asked for that id.
    r = GetInt(call, requestFileCode, call.payload(), &info->fileId);
    if (!Accepted(r, status))
        return r;
    return ReadNameAndSize(call, info->fileId, info->name, &info->size);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetDetectionImageSize(TavikW_Handle* handle, int32_t* size, uint8_t* status)
try {
    const TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    if (!size)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    // The size comes straight from the camera as an int32.
    return GetInt(call, imageSizeCode, call.payload(), size);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_ReadDetectionImage(TavikW_Handle* handle, int32_t size, uint8_t* buffer, uint8_t* status)
try {
    TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    // A zero or negative size is refused before any command is sent.
    if (size <= 0 || !buffer)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    int32_t fileId = 0;
    // The image is fetched in two steps. The camera first gives the id of the file holding it,
    // then size bytes of that file are read into buffer, which must hold them.
    r = GetInt(call, imageFileCode, call.payload(), &fileId);
    if (!Accepted(r, status))
        return r;
    return ReadWholeFile(call, fileId, size, buffer);
} catch (...) {
    return TavikW_Result_Failure;
}

}  // extern "C"
