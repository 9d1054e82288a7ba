// Face registration, user names, user data and the album that the camera keeps.
#include "file_transfer.h"

#include <cstring>

using namespace tavikw;

namespace {

// Command codes sent directly with set or get. The codes 0x11 to 0x15 below are inner codes
// carried inside a pass-through command instead.
constexpr uint8_t registerFaceCode = 0x50;
constexpr uint8_t setUserNameCode = 0x51;
constexpr uint8_t getUserNameCode = 0x52;
constexpr uint8_t prepareAlbumCode = 0x53;
constexpr uint8_t loadAlbumCode = 0x54;
constexpr uint8_t saveAlbumCode = 0x55;
constexpr uint8_t deleteDataInner = 0x11;
constexpr uint8_t deleteUserInner = 0x12;
constexpr uint8_t deleteAllInner = 0x13;
constexpr uint8_t registrationInner = 0x15;
constexpr uint16_t albumMask = 0x01;
constexpr char albumUploadName[] = "AlbumTemp.dat";
// User names are a fixed 44-byte field in both directions: the set pads to it, and the get copies
// exactly this many bytes.
constexpr int32_t userNameSize = 44;
// User ids run from 0 to 499 and data items from 0 to 9, ten per user. Ten is also the number of
// registration bits read back.
constexpr uint32_t lastUser = 499;
constexpr uint32_t lastDataItem = 9;

// The unsigned cast folds negative ids into the one comparison: -1 becomes 4294967295, which is
// above 499.
bool ValidUser(int32_t userId) { return static_cast<uint32_t>(userId) <= lastUser; }

// Prepares the album as a device file and finds its id and the size the camera announces.
TavikW_Result AlbumFile(VisionCall& call, int32_t* fileId, int32_t* size)
{
    // The order is fixed: prepare the album as a file, find the first file of the album kind, then
    // ask for its size. When the id found is -1, size is left untouched, so callers test the id
    // before using the size.
    TavikW_Result r = call.set(prepareAlbumCode, call.payload());
    if (!Accepted(r, call.status()))
        return r;
    r = FindFile(call, 0, albumMask, fileId);
    if (!Accepted(r, call.status()) || *fileId == -1)
        return r;
    return FileSize(call, *fileId, size);
}

// A pass-through command whose reply holds only the inner header (fetched, not read).
TavikW_Result InnerOnly(VisionCall& call, const LeWriter& payload)
{
    // Only the header's length is requested and nothing of the reply is read, so the result rests
    // on call.get and the status alone.
    LeReader reply(nullptr, 0);
    return call.get(passThroughCode, payload, passThroughHeaderSize, reply);
}

}  // namespace

extern "C" {

TavikW_Result TavikW_RegisterFace(TavikW_Handle* handle, int32_t userId, int32_t dataId, int32_t* face,
                                  TavikW_FileInfo* image, uint8_t* status)
try {
    TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    // The data id goes through the same unsigned cast as the user id, so only 0 to 9 pass.
    if (!ValidUser(userId) || static_cast<uint32_t>(dataId) > lastDataItem || !face || !image)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    LeReader reply(nullptr, 0);
    // The payload is the user id as two bytes and the data id as one. The 12-byte reply is four
    // int16 face values (8 bytes) followed by the int32 id of the registered image file.
    r = call.get(registerFaceCode, call.payload().u16(static_cast<uint32_t>(userId)).u8(static_cast<uint32_t>(dataId)),
                 12, reply);
    // Statuses 1 and 2 are tested before Accepted so that these two camera answers get their own
    // result codes.
    if (r == TavikW_Result_Success && *status == 1)
        return TavikW_Result_NoFace;
    if (r == TavikW_Result_Success && *status == 2)
        return TavikW_Result_SeveralFaces;
    if (!Accepted(r, status))
        return r;
    for (int i = 0; i < 4; ++i)
        face[i] = reply.s16();
    image->fileId = reply.i32();
    // An image id of -1 leaves the name zeroed and the size 0, with no further request.
    return tavikw_lookup_file(call, image->fileId, image->name, &image->size);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_SetUserName(TavikW_Handle* handle, int32_t userId, const uint8_t* name, uint8_t* status)
try {
    const TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    if (!ValidUser(userId) || !name)
        return TavikW_Result_BadArgument;
    // Example: "Ann" gives length 3 and 41 zero bytes of padding. A name with no zero in its first
    // 44 bytes is cut to those 44, so the payload is always 2 + 44 bytes.
    const size_t length = strnlen(reinterpret_cast<const char*>(name), userNameSize);
    VisionCall call(handle, status);
    return call.set(setUserNameCode,
                    call.payload().u16(static_cast<uint32_t>(userId)).bytes(name, length).zeros(userNameSize - length));
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetUserName(TavikW_Handle* handle, int32_t userId, uint8_t* name, uint8_t* status)
try {
    TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    if (!ValidUser(userId) || !name)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    LeReader reply(nullptr, 0);
    r = call.get(getUserNameCode, call.payload().u16(static_cast<uint32_t>(userId)), userNameSize, reply);
    // name must hold 44 bytes. They are copied as sent, with no terminator added.
    if (Accepted(r, status))
        reply.bytes(name, userNameSize);
    return r;
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_DeleteUserData(TavikW_Handle* handle, int32_t userId, int32_t dataId, uint8_t* status)
try {
    const TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    // -1 is allowed here, unlike in registration, and selects deleting the whole user.
    if (!ValidUser(userId) || dataId < -1 || dataId > static_cast<int32_t>(lastDataItem))
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    const auto user = static_cast<uint32_t>(userId);
    // The second argument of passThrough equals the bytes appended after it: 2 for the user id
    // alone, 3 for user id plus data id.
    if (dataId == -1)
        return InnerOnly(call, call.passThrough(deleteUserInner, 2).u16(user));
    return InnerOnly(call, call.passThrough(deleteDataInner, 3).u16(user).u8(static_cast<uint32_t>(dataId)));
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_DeleteAllUsers(TavikW_Handle* handle, uint8_t* status)
try {
    const TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    VisionCall call(handle, status);
    return InnerOnly(call, call.passThrough(deleteAllInner, 0));
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetUserRegistration(TavikW_Handle* handle, int32_t userId, int32_t* registered, uint8_t* status)
try {
    TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    if (!ValidUser(userId) || !registered)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    LeReader reply(nullptr, 0);
    // The reply is the pass-through header plus one 16-bit field of registration bits, one bit per
    // data item.
    r = call.get(passThroughCode, call.passThrough(registrationInner, 2).u16(static_cast<uint32_t>(userId)),
                 passThroughHeaderSize + 2, reply);
    if (!Accepted(r, status))
        return r;
    reply.skip(passThroughHeaderSize);
    const uint16_t bits = reply.u16();
    // registered must hold ten entries. Example: bits 0x0005 give 1, 0, 1 and then seven zeros.
    for (uint32_t i = 0; i <= lastDataItem; ++i)
        registered[i] = (bits >> i) & 1;
    return r;
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetAlbumSize(TavikW_Handle* handle, int32_t* size, uint8_t* status)
try {
    TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    if (!size)
        return TavikW_Result_BadArgument;
    *size = 0;
    VisionCall call(handle, status);
    int32_t fileId = -1, announced = 0;
    r = AlbumFile(call, &fileId, &announced);
    if (!Accepted(r, status) || fileId == -1)
        return r;
    // A negative size from the camera is rejected rather than stored.
    if (announced < 0)
        return TavikW_Result_MalformedReply;
    *size = announced;
    // The only assignment in these files to the bound that TavikW_ReadAlbum checks.
    handle->reportedAlbumSize = announced;
    return r;
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_ReadAlbum(TavikW_Handle* handle, uint8_t* buffer, uint8_t* status)
try {
    TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    if (!buffer)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    int32_t fileId = -1, size = 0;
    r = AlbumFile(call, &fileId, &size);
    // When no album file is found, the buffer is left untouched and r is returned as given.
    if (!Accepted(r, status) || fileId == -1)
        return r;
    // The buffer holds what TavikW_GetAlbumSize reported; an album that has grown since cannot fit it.
    if (size < 0 || size > handle->reportedAlbumSize)
        return TavikW_Result_MalformedReply;
    // The announced size, not the reported one, is read, so a smaller album fills only the front
    // of the buffer.
    return ReadWholeFile(call, fileId, size, buffer);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_WriteAlbum(TavikW_Handle* handle, int32_t size, const uint8_t* data, uint8_t* status)
try {
    TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    // The size is bound to 1 through largestUpload (0x200000 bytes).
    if (size < 1 || size > largestUpload || !data)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    // The upload must complete before the load command asks the camera to take in the album. A
    // failed upload returns without loading.
    r = Upload(call, albumMask, size, data, albumUploadName);
    if (!Accepted(r, status))
        return r;
    return call.set(loadAlbumCode, call.payload());
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_SaveAlbum(TavikW_Handle* handle, uint8_t* status)
try {
    const TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    VisionCall call(handle, status);
    return call.set(saveAlbumCode, call.payload());
} catch (...) {
    return TavikW_Result_Failure;
}

}  // extern "C"
