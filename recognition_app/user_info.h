// One registered user of the PC-side database: id, name and up to ten face images numbered 0..9.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "wide_string.h"

inline constexpr int32_t kMaxUsers = 500;
inline constexpr int32_t kMaxImages = 10;

struct FaceImageInfo {
    int32_t imageNumber = -1;
    CWideString date;  // "%Y/%m/%d"
    int32_t width = 0;
    int32_t height = 0;
};

class CUserInfo {
public:
    explicit CUserInfo(int32_t maxImages = kMaxImages);
    CUserInfo(int32_t id, CWideString name);
    virtual ~CUserInfo() = default;
    CUserInfo(const CUserInfo& other) { CopyFrom(other); }
    CUserInfo& operator=(const CUserInfo& other)
    {
        CopyFrom(other);
        return *this;
    }

    std::vector<FaceImageInfo> ListImages() const { return images_; }
    // -1 when the user has all its images, or the number is outside 0..9 or already in use.
    int32_t AddImage(const FaceImageInfo& image);
    // True when AddImage would take the number.
    bool CanAddImage(int32_t imageNumber) const;
    void ClearImages();
    // Nothing when the number is not listed.
    void RemoveImage(int32_t imageNumber);
    bool HasImage(int32_t imageNumber) const;
    // Id, name and the images with a number, the number table rebuilt.
    void CopyFrom(const CUserInfo& other);

    int32_t id = -1;
    CWideString name;

private:
    std::vector<FaceImageInfo> images_;
    int32_t maxImages_ = kMaxImages;
    uint8_t inUse_[kMaxImages] = {};
};
