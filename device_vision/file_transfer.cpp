/*
 * Carries out the file commands that several exports share: uploading in blocks, locating a file
 * by kind and index, and fetching its name, size or contents. Upload runs the start command, one
 * block command per block, and the end command, all tied together by the transfer id that the
 * start reply returns. The name lookups build on FindFile and FileSize.
 */
#include "file_transfer.h"

#include <algorithm>
#include <cstring>

namespace tavikw {
namespace {

constexpr uint8_t uploadStartCode = 0x20;
constexpr uint8_t uploadBlockCode = 0x21;
constexpr uint8_t uploadEndCode = 0x22;
constexpr uint8_t findFileCode = 0x11;
constexpr uint8_t fileNameCode = 0x12;
constexpr uint8_t fileSizeCode = 0x13;
constexpr uint8_t readFileCode = 0x1F;

}  // namespace

TavikW_Result Upload(VisionCall& call, uint16_t mask, int32_t size, const uint8_t* data, const char* name)
{
    // The name goes in a 40-byte field: its bytes up to the first zero or 40 bytes, then zero
    // padding.
    const size_t nameLength = strnlen(name, fileNameField);
    LeReader reply(nullptr, 0);
    TavikW_Result r = call.get(
        uploadStartCode, call.payload().u16(mask).i32(size).bytes(name, nameLength).zeros(fileNameField - nameLength),
        4, reply);
    if (!Accepted(r, call.status()))
        return r;
    const int32_t transferId = reply.i32();
    // Blocks count from 0 and the last one carries the remainder. With a blockSize of 1024, 2500
    // bytes go as 1024, 1024 and 452. A size of 1 still gives one block, since (1 - 1) / blockSize
    // is 0.
    for (int32_t block = 0; block <= (size - 1) / blockSize; ++block) {
        const int32_t offset = block * blockSize;
        const int32_t length = std::min(blockSize, size - offset);
        r = call.set(uploadBlockCode,
                     call.payload().i32(transferId).i32(block).i32(length).bytes(data + offset, length));
        // A refused block stops the upload without sending the end command.
        if (!Accepted(r, call.status()))
            return r;
    }
    return call.set(uploadEndCode, call.payload().i32(transferId));
}

TavikW_Result ReadWholeFile(VisionCall& call, int32_t fileId, int32_t size, uint8_t* dest)
{
    return call.bulk(readFileCode, call.payload().i32(fileId), size, dest);
}

TavikW_Result FindFile(VisionCall& call, int32_t index, uint16_t mask, int32_t* fileId)
{
    LeReader reply(nullptr, 0);
    const TavikW_Result r = call.get(findFileCode, call.payload().i32(index).u16(mask), 4, reply);
    if (Accepted(r, call.status()))
        *fileId = reply.i32();
    return r;
}

TavikW_Result FileSize(VisionCall& call, int32_t fileId, int32_t* size)
{
    LeReader reply(nullptr, 0);
    const TavikW_Result r = call.get(fileSizeCode, call.payload().i32(fileId), 4, reply);
    if (Accepted(r, call.status()))
        *size = reply.i32();
    return r;
}

TavikW_Result ReadNameAndSize(VisionCall& call, int32_t fileId, char* name, int32_t* size)
{
    LeReader reply(nullptr, 0);
    const TavikW_Result r = call.get(fileNameCode, call.payload().i32(fileId), fileNameField, reply);
    if (!Accepted(r, call.status()))
        return r;
    reply.bytes(name, fileNameField);
    return FileSize(call, fileId, size);
}

TavikW_Result tavikw_lookup_file(VisionCall& call, int32_t fileId, char* name, int32_t* size)
{
    std::memset(name, 0, fileNameField);
    *size = 0;
    if (fileId == -1)
        return TavikW_Result_Success;
    return ReadNameAndSize(call, fileId, name, size);
}

}  // namespace tavikw
