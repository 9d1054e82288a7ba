#pragma once
// The file commands that more than one export runs: the upload in 1024-byte blocks and the reading of a
// whole file by its id.
#include "vision_call.h"

namespace tavikw {

constexpr int32_t largestUpload = 0x200000;
constexpr size_t fileNameField = 40;

// Uploads size bytes as a file of the kind in mask under name (its bytes up to the first zero, at most 40).
TavikW_Result Upload(VisionCall& call, uint16_t mask, int32_t size, const uint8_t* data, const char* name);

// Reads the file with this id, which the camera must announce as size bytes, into dest.
TavikW_Result ReadWholeFile(VisionCall& call, int32_t fileId, int32_t size, uint8_t* dest);

// The id of the first-or-index-th file of a kind (-1 when there is none).
TavikW_Result FindFile(VisionCall& call, int32_t index, uint16_t mask, int32_t* fileId);

// Name (40 bytes) and size of a file, each written once the camera gave it.
TavikW_Result ReadNameAndSize(VisionCall& call, int32_t fileId, char* name, int32_t* size);
// The same with both cleared first and nothing asked for the id -1 (no file).
TavikW_Result tavikw_lookup_file(VisionCall& call, int32_t fileId, char* name, int32_t* size);

// The size of a file as the camera announces it.
TavikW_Result FileSize(VisionCall& call, int32_t fileId, int32_t* size);

}  // namespace tavikw
