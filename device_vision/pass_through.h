#pragma once
// Internal settings of the pass-through exports.
#include <cstdint>

namespace tavikw {

// How long TavikW_DownloadFileFast lets the camera link wait for the file (60 s unless a test shortens it).
void SetFastDownloadTimeout(int32_t milliseconds);

}  // namespace tavikw
