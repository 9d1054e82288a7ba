/*
 * Keeps a user's face images in a list, next to a ten-slot table that marks which image numbers
 * are taken. AddImage, RemoveImage and ClearImages update both together, so HasImage answers from
 * the table alone. The image limit is clamped at construction, and copying rebuilds the table by
 * adding the images again.
 */
#include "user_info.h"

#include <algorithm>
#include <utility>

// Clamping keeps the limit within 0..10: -3 becomes 0, so no image can be added, and 25 becomes
// 10.
CUserInfo::CUserInfo(int32_t maxImages) : maxImages_(std::clamp(maxImages, 0, kMaxImages)) {}

// The image limit keeps its default of kMaxImages.
CUserInfo::CUserInfo(int32_t userId, CWideString userName) : id(userId), name(std::move(userName)) {}

bool CUserInfo::HasImage(int32_t imageNumber) const
{
    return imageNumber >= 0 && imageNumber < kMaxImages && inUse_[imageNumber] != 0;
}

bool CUserInfo::CanAddImage(int32_t imageNumber) const
{
    return int32_t(images_.size()) < maxImages_ && imageNumber >= 0 && imageNumber < kMaxImages &&
           !HasImage(imageNumber);
}

int32_t CUserInfo::AddImage(const FaceImageInfo& image)
{
    if (!CanAddImage(image.imageNumber))
        return -1;
    // The table entry is set only after the checks pass, so a rejected image leaves both the list
    // and the table unchanged.
    images_.push_back(image);
    inUse_[image.imageNumber] = 1;
    return 0;
}

void CUserInfo::ClearImages()
{
    images_.clear();
    std::fill(std::begin(inUse_), std::end(inUse_), 0);
}

void CUserInfo::RemoveImage(int32_t imageNumber)
{
    auto it = std::find_if(images_.begin(), images_.end(),
                           [&](const FaceImageInfo& image) { return image.imageNumber == imageNumber; });
    if (it == images_.end())
        return;
    // Only the first match is erased, and AddImage never lets a number in twice. The number is in
    // range because AddImage checked it.
    images_.erase(it);
    inUse_[imageNumber] = 0;
}

void CUserInfo::CopyFrom(const CUserInfo& other)
{
    if (this == &other)
        return;
    id = other.id;
    name = other.name;
    maxImages_ = other.maxImages_;
    // maxImages_ is copied before the images are added again, so the source's limit applies and
    // the table is rebuilt through AddImage.
    ClearImages();
    for (const FaceImageInfo& image : other.images_)
        AddImage(image);
}
