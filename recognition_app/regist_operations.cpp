/*
 * Carries out each registration change on the camera first and then in the model's database, and
 * leaves the outcome in message for the dialog to show. Any camera change sets changed_, and
 * SaveAlbumIfChanged then has the camera save its album, clearing the flag only when that works.
 * The operations return false when the camera step fails, or in AddUser when no id is free; a
 * database failure still returns true through Finish, with kDatabaseFailed as the message.
 */
#include "regist_operations.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "jpeg_converter.h"
#include "settings_file.h"

using namespace regist_messages;

namespace {

constexpr int32_t kCameraSuccess = 1;

}  // namespace

bool CRegistOperations::Finish(int32_t databaseResult, int32_t done)
{
    // Always true, so the database result shows only in message.
    message = databaseResult == 0 ? done : kDatabaseFailed;
    return true;
}

int32_t CRegistOperations::FindNewUserId(int32_t* id)
{
    // Walks the ids the PC leaves free and takes the first on which the camera reports nothing
    // registered (all ten entries zero); when the PC runs out, *id ends at -1 with success, which
    // AddUser reports as kNameSetFailed.
    for (*id = model_->FreeUserId(); *id >= 0; *id = model_->FreeUserId(*id + 1)) {
        int32_t registered[10] = {};
        if (const int32_t r = camera_->device->GetUserRegistration(*id, registered); r != kCameraSuccess)
            return r;
        if (std::none_of(std::begin(registered), std::end(registered), [](int32_t bit) { return bit != 0; }))
            break;
    }
    return kCameraSuccess;
}

bool CRegistOperations::AddUser(const CWideString& name)
{
    int32_t id = -1;
    if (FindNewUserId(&id) != kCameraSuccess) {
        message = kCameraUsersUnknown;
        return false;
    }
    if (id < 0 || camera_->SetUserName(id, name) != 0) {
        message = kNameSetFailed;
        return false;
    }
    // Set before the database write, so the camera's new name still reaches the album when the
    // database fails.
    changed_ = true;
    const int32_t added = model_->AddUser(id, name);
    return Finish(added >= 0 ? 0 : added, kNameSet);
}

bool CRegistOperations::RenameUser(int32_t userId, const CWideString& name)
{
    if (camera_->SetUserName(userId, name) != 0) {
        message = kRenameFailed;
        return false;
    }
    changed_ = true;
    return Finish(model_->SetUserName(userId, name), kRenamed);
}

void CRegistOperations::ResetCounterWhenEmpty()
{
    if (!model_->manager.Users().empty())
        return;
    // With no users left, default names start again from USER001.
    model_->registCount = 0;
    WriteRegistCount(0);
}

bool CRegistOperations::DeleteUsers(const std::vector<int32_t>& userIds)
{
    message = kNone;
    if (userIds.empty())
        return true;
    size_t deleted = 0;
    int32_t databaseResult = 0;
    for (int32_t id : userIds) {
        if (camera_->device->DeleteUserData(id) != kCameraSuccess)
            continue;
        ++deleted;
        if (const int32_t r = model_->manager.DeleteUser(id); r != 0)
            databaseResult = r;
    }
    // Whatever was deleted must reach the saved album, or the camera could bring back users whose ids the
    // PC hands out again.
    changed_ = changed_ || deleted > 0;
    ResetCounterWhenEmpty();
    if (deleted < userIds.size()) {
        // A total failure and a partial one get different messages; the counter was already reset
        // if no users remain.
        message = deleted == 0 ? kDeleteFailed : kSomeUsersNotDeleted;
        return false;
    }
    return Finish(databaseResult, kDeleted);
}

bool CRegistOperations::DeleteAllUsers()
{
    if (camera_->device->DeleteAllUsers() != kCameraSuccess) {
        message = kDeleteFailed;
        return false;
    }
    changed_ = true;
    model_->DeleteAll();
    ResetCounterWhenEmpty();
    // Success needs an empty database afterwards, because DeleteAll reports no failure itself.
    return Finish(model_->manager.Users().empty() ? 0 : -1, kDeleted);
}

bool CRegistOperations::RegisterFace(int32_t userId)
{
    message = kNone;
    const int32_t dataId = userId < 0 ? -1 : model_->manager.FindFreeImageNumber(userId);
    // With no user or no free image slot nothing is done and no message is shown.
    if (dataId < 0)
        return true;
    int32_t face[4] = {};
    ImageBytes jpeg;
    const int32_t r = camera_->device->RegisterFace(userId, dataId, face, &jpeg);
    // The bytes are freed with delete[] when the function returns, on every path, failures
    // included.
    std::unique_ptr<uint8_t[]> owned(jpeg.bytes);
    if (r != kCameraSuccess && r != 100) {
        // Codes 30 and 31 get their own messages; every code other than the two accepted ones is a
        // plain failure.
        message = r == 30 ? kNoFace : r == 31 ? kSeveralFaces : kRegisterFailed;
        return false;
    }
    changed_ = true;
    CImageData image;
    int32_t databaseResult;
    // Only full success with a JPEG that decodes gives a cropped thumbnail; face holds x, y and
    // the half size in that order.
    if (r == kCameraSuccess && CJpegConverter::Decode(jpeg.size, jpeg.bytes, &image) == 0) {
        databaseResult = model_->AddFaceImage(image, userId, dataId, face[2], face[0], face[1]);
    } else {
        // The face is on the camera without a picture of it: the database keeps it as a black thumbnail.
        CImageData black(nullptr, nullptr, nullptr, FaceThumbnail::kSide, FaceThumbnail::kSide, kImageFormatBgr24,
                         true);
        databaseResult = model_->manager.AddImage(userId, dataId, black);
    }
    model_->LoadThumbnails(userId);
    return Finish(databaseResult, kRegistered);
}

bool CRegistOperations::DeleteImage(int32_t userId, int32_t imageNumber)
{
    message = kNone;
    // A negative image number means nothing to delete, not all images.
    if (userId < 0 || imageNumber < 0)
        return true;
    if (camera_->device->DeleteFace(userId, imageNumber) != kCameraSuccess) {
        message = kDeleteFailed;
        return false;
    }
    changed_ = true;
    const int32_t databaseResult = model_->manager.DeleteImage(userId, imageNumber);
    model_->LoadThumbnails(userId);
    return Finish(databaseResult, kDeleted);
}

bool CRegistOperations::DeleteAllImages(int32_t userId)
{
    message = kNone;
    if (userId < 0)
        return true;
    // Some faces may be gone even when a later one failed.
    changed_ = true;
    if (camera_->device->DeleteFaces(userId) != kCameraSuccess) {
        message = kDeleteFailed;
        return false;
    }
    const int32_t databaseResult = model_->manager.DeleteImage(userId, -1);
    model_->LoadThumbnails(userId);
    return Finish(databaseResult, kDeleted);
}

bool CRegistOperations::SaveAlbumIfChanged()
{
    message = kNone;
    if (!changed_)
        return true;
    // Registrations that the camera has not saved are lost when it restarts, while the PC database lists them.
    if (camera_->device->SaveAlbum() != kCameraSuccess) {
        message = kAlbumSaveFailed;
        return false;
    }
    // Cleared only on success, so the next call retries a failed save.
    changed_ = false;
    return true;
}
