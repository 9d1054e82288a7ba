// The users of the PC-side database and their files under DB/RegistData: User.dat lists the ids, each
// user's folder NNN (the id, never the name) holds UserInfo.dat, the image files MM and their MM.dat.
// Results: 0 success, -1 no such user or refused, -2 where said, else the file helper's result.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "image_data.h"
#include "user_info.h"

struct RegisteredUser {
    int32_t userId = -1;
    CWideString name;
    int32_t imageCount = 0;
};

class CRegUserInfoMngr {
public:
    CRegUserInfoMngr() = default;
    virtual ~CRegUserInfoMngr() = default;
    CRegUserInfoMngr(const CRegUserInfoMngr&) = delete;
    CRegUserInfoMngr& operator=(const CRegUserInfoMngr&) = delete;

    // Loads every user it can. Ids listed in User.dat and user folders on disk stay in use even when
    // they cannot be loaded, so a new user never takes over their files; what is skipped is logged.
    // The result is User.dat's reader's.
    int32_t LoadAll();
    // Both refuse (-1, nothing changed) a name that cannot be stored (IsStorableName).
    int32_t AddUser(int32_t id, const CWideString& name);
    int32_t SetUserName(int32_t id, const CWideString& name);
    void ListUsers(std::vector<RegisteredUser>* out) const;
    int32_t DeleteUser(int32_t id);
    // Refused (-1) for an image without pixels. The image files are written before UserInfo.dat lists
    // the number, so a crash in between never leaves a listed image without its files.
    int32_t AddImage(int32_t id, int32_t imageNumber, const CImageData& image);
    int32_t DeleteImage(int32_t id, int32_t imageNumber);
    // -2 without such user, -1 when all ten numbers are used.
    int32_t FindFreeImageNumber(int32_t id) const;
    // 0, or -1 when the image file is missing, unreadable or not of the destination's byte size.
    int32_t LoadFaceImage(int32_t id, int32_t imageNumber, CImageData* destination) const;

    // False for a name with a control character: UserInfo.dat keeps the name on a line of its own, and a
    // line break in it would hand the next line (the image numbers) to the name when the file is read.
    static bool IsStorableName(const CWideString& name);

    const CUserInfo* FindUser(int32_t id) const;
    bool IsIdInUse(int32_t id) const { return id >= 0 && id < kMaxUsers && idInUse_[id] != 0; }
    const std::vector<std::unique_ptr<CUserInfo>>& Users() const { return users_; }

private:
    CUserInfo* Find(int32_t id);
    int32_t ReadUserIds(std::vector<int32_t>* ids) const;
    int32_t WriteUserIds() const;
    int32_t WriteUserInfo(const CUserInfo& user) const;
    int32_t LoadUserInfo(int32_t id, CUserInfo* user) const;
    int32_t ReadImageInfo(int32_t id, int32_t imageNumber, FaceImageInfo* info) const;
    int32_t SaveFaceImage(const CImageData& image, int32_t id, int32_t imageNumber, const CWideString& date) const;
    void DeleteImageFiles(int32_t imageNumber, int32_t id) const;
    void DeleteUserFolder(int32_t id) const;
    void MarkUserFolders();

    std::vector<std::unique_ptr<CUserInfo>> users_;
    uint8_t idInUse_[kMaxUsers] = {};
    std::vector<int32_t> ids_;
};
