// The camera and database work of the face registration dialog. Each operation runs on the dialog's
// operations worker with its inputs (selection, names) read on the UI thread beforehand and touches no
// window; the dialog shows `message` and updates its pages afterwards. The camera is changed first and
// the PC database only once the camera has accepted; when the database then fails the two disagree
// until the next change, which the user is told (kMessageDatabaseFailed).
#pragma once
#include <cstdint>
#include <vector>

#include "camera_manager.h"
#include "regist_model.h"

namespace regist_messages {
enum : int32_t {
    kNone = 0,
    kNameTaken = 1500,
    kRegistered = 1501,
    kNoFace = 1502,
    kSeveralFaces = 1503,
    kRegisterFailed = 1504,
    kNameUnusable = 1505,
    kConfirmDeleteUsers = 1510,
    kConfirmDeleteAllUsers = 1511,
    kConfirmDeleteImage = 1512,
    kConfirmDeleteAllImages = 1513,
    kDeleted = 1520,
    kDeleteFailed = 1521,
    kSomeUsersNotDeleted = 1522,
    kNameSet = 1530,
    kNameSetFailed = 1531,
    kRenamed = 1532,
    kRenameFailed = 1533,
    kCameraUsersUnknown = 1534,
    kDatabaseFailed = 1540,
    kAlbumSaveFailed = 1541,
};
}

class CRegistOperations {
public:
    CRegistOperations(CCameraManager* camera, CRegistModel* model) : camera_(camera), model_(model) {}

    // Each answers the wait dialog's byte: true for success, false for failure.
    // The new user takes the smallest id that the database does not use and under which the camera holds
    // no face: a camera's album outlives a program folder, and naming such an id would put the new person
    // over someone the camera recognises. When the camera does not say which ids hold faces, nobody is
    // added (kCameraUsersUnknown).
    bool AddUser(const CWideString& name);
    bool RenameUser(int32_t userId, const CWideString& name);
    bool DeleteUsers(const std::vector<int32_t>& userIds);
    bool DeleteAllUsers();
    // A user id below 0 (no selection) or a user with ten images: nothing is done, no message.
    bool RegisterFace(int32_t userId);
    // Without a selected user or image nothing reaches the camera (data id -1 would delete the user).
    bool DeleteImage(int32_t userId, int32_t imageNumber);
    // Face by face, so the user and its name stay on the camera.
    bool DeleteAllImages(int32_t userId);
    // Saves the camera's album when anything changed. False when the camera did not save it: the album
    // stays marked changed, so the next close tries again (kAlbumSaveFailed).
    bool SaveAlbumIfChanged();

    bool changed() const { return changed_; }
    // The message that follows the last operation (regist_messages; kNone: nothing to show).
    int32_t message = regist_messages::kNone;

private:
    // The camera's result; *id is -1 when every id is taken.
    int32_t FindNewUserId(int32_t* id);
    void ResetCounterWhenEmpty();
    bool Finish(int32_t databaseResult, int32_t done);

    CCameraManager* camera_;
    CRegistModel* model_;
    bool changed_ = false;
};
