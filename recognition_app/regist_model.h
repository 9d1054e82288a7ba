// The program's façade over the user database: new ids, default names, thumbnails and the
// registration counter RegistCount of TillworkApp.ini.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "image_data.h"
#include "reg_user_info_mngr.h"

struct FaceThumbnail {
    static constexpr int32_t kSide = 64;
    FaceThumbnail();
    int32_t imageNumber = -1;  // -1: empty slot
    CImageData image;          // 64 x 64, 24-bit colour
};

// The format of the default user name (string 7100), given the registration counter + 1.
inline constexpr const wchar_t* kDefaultUserNameFormat = L"USER%03d";

class CRegistModel {
public:
    // Loads the database and the registration counter.
    CRegistModel();
    CRegistModel(const CRegistModel&) = delete;
    CRegistModel& operator=(const CRegistModel&) = delete;

    // The smallest id from `from` on that the database does not use, -1 when none is left.
    int32_t FreeUserId(int32_t from = 0) const;
    // The new user at the smallest free id: the id, -1 when all are taken, else the writer's failure.
    int32_t AddUser(const CWideString& name) { return AddUser(FreeUserId(), name); }
    // The new user at that id: the id, -1 when the database uses it (or it is no id), else the writer's
    // failure.
    int32_t AddUser(int32_t id, const CWideString& name);
    CWideString DefaultUserName() const;
    // False when another user has exactly this name.
    bool IsNameUnique(const CWideString& name, int32_t id) const;
    int32_t SetUserName(int32_t id, const CWideString& name);
    int32_t GetUser(int32_t id, CUserInfo* out) const;
    void ListUsers(std::vector<RegisteredUser>* out) const { manager.ListUsers(out); }
    void LoadThumbnails(int32_t id);
    // The face at (x, y) with half size s in detection coordinates (a frame 1920 wide) of the image.
    int32_t AddFaceImage(const CImageData& image, int32_t id, int32_t imageNumber, int32_t s, int32_t x, int32_t y);
    // 0, or -1 (thumbnail untouched) for a face of no size or one wholly outside the image.
    static int32_t MakeThumbnail(int32_t s, const CImageData& image, CImageData* thumbnail, int32_t x, int32_t y);
    // The number of users with at least one image.
    int32_t HasRegisteredImage() const;
    int32_t DeleteAll();

    // The registration counter counts users ever added, so it stays far below this; a larger value, or a
    // negative one, comes from an edited file and is read as the nearest count in range.
    static constexpr int32_t kMaxRegistCount = 999999;

    CRegUserInfoMngr manager;
    std::array<FaceThumbnail, kMaxImages> thumbnails;
    int32_t registCount = 0;  // 0 to kMaxRegistCount
};
