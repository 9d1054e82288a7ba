// The launcher's hand-off block TAVIK_PELANO_MEMORY as the recognition program reads it: the access
// token and camera id (narrow text, each within its 128-byte area), the token lifetime, the launcher
// window's size and the running byte the program clears when it ends.
#pragma once
#include <cstdint>
#include <string>

inline constexpr const char* kHandoffBlockName = "TAVIK_PELANO_MEMORY";

struct HandoffBlock {
    static constexpr size_t kSize = 280;
    static constexpr size_t kTokenOffset = 4, kLifetimeOffset = 132, kCameraIdOffset = 140;
    static constexpr size_t kWidthOffset = 268, kHeightOffset = 272, kRunningOffset = 276;
    static constexpr size_t kTextArea = 128;

    uint8_t bytes[kSize] = {};

    // Texts end at their first zero, or at the end of their area when there is none.
    std::string AccessToken() const { return Text(kTokenOffset); }
    std::string CameraId() const { return Text(kCameraIdOffset); }
    int32_t Lifetime() const { return Int(kLifetimeOffset); }
    int32_t Width() const { return Int(kWidthOffset); }
    int32_t Height() const { return Int(kHeightOffset); }
    void SetSize(int32_t width, int32_t height);

private:
    std::string Text(size_t offset) const;
    int32_t Int(size_t offset) const;
};

// Copies the named block over the copy: false (copy untouched) when there is no block or it holds
// fewer than 280 bytes.
bool CopyHandoffBlock(const std::string& name, HandoffBlock* copy);
// Writes 0 into the block's running byte; nothing when the block is missing or too small.
void ClearRunningByte(const std::string& name);
