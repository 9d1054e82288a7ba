#pragma once
// The 280-byte block TAVIK_PELANO_MEMORY through which a started program receives the access token and
// the selected camera (little-endian):
//   0 int32 token bytes with the zero | 4 token, 128 bytes | 132 int32 token lifetime
//   136 int32 camera id bytes with the zero | 140 camera id, 128 bytes | 268 int32 launcher width
//   272 int32 launcher height | 276 running byte (1 while the started program runs) | 277 3 zero bytes
// Texts are narrow text in the thread code page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "wide_string.h"

namespace handoff {

inline constexpr const char* kName = "TAVIK_PELANO_MEMORY";
// kName, or the name in SUITE_HANDOFF_BLOCK: tests of the launcher and its programs set it so that copies
// of the suite running at once each have a block of their own.
std::string BlockName();
inline constexpr size_t kSize = 280;
inline constexpr size_t kTokenCount = 0, kToken = 4, kExpiresIn = 132, kCameraIdCount = 136, kCameraId = 140;
inline constexpr size_t kWidth = 268, kHeight = 272, kRunning = 276;
inline constexpr size_t kTextArea = 128;

struct Values {
    CWideString token;
    int32_t expiresIn = 0;
    CWideString cameraId;
    int32_t width = 0;
    int32_t height = 0;
};

// Zero-fills the block and writes the values, the running byte (1) last. A text that needs more than
// 127 bytes, holds a control character (U+0000 to U+001F, U+007F to U+009F) or that the narrow code page
// cannot hold unchanged, is never handed over cut or altered: false, and the block stays zeroed.
bool Write(uint8_t* block, const Values& values);
// The running byte, read afresh: the started program clears it from its own process.
bool IsRunning(const uint8_t* block);
// Clears the running byte and zeroes the token and camera-id areas with their counts.
void ClearAfterRun(uint8_t* block);

}  // namespace handoff
