/*
 * Wraps the user database manager with the id, naming and thumbnail rules of registration. The
 * constructor loads the database and the clamped counter. AddUser takes free ids and raises the
 * counter that DefaultUserName reads. LoadThumbnails fills the thumbnails array that the image
 * page displays, and AddFaceImage crops a detected face through MakeThumbnail before storing it.
 */
#include "regist_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "img_data_convert.h"
#include "image_operater.h"
#include "native_path.h"
#include "settings_file.h"
#include "user_database_paths.h"

FaceThumbnail::FaceThumbnail() : image(nullptr, nullptr, nullptr, kSide, kSide, kImageFormatBgr24, true) {}

CRegistModel::CRegistModel()
{
    manager.LoadAll();
    GetIniInt(L"AppInfo", L"RegistCount", 0, L".\\TillworkApp.ini", &registCount);
    registCount = std::clamp(registCount, 0, kMaxRegistCount);
}

int32_t CRegistModel::FreeUserId(int32_t from) const
{
    // A linear scan in which a negative start counts as 0; it gives -1 when every id below
    // kMaxUsers is used.
    for (int32_t id = std::max(from, 0); id < kMaxUsers; ++id)
        if (!manager.IsIdInUse(id))
            return id;
    return -1;
}

int32_t CRegistModel::AddUser(int32_t id, const CWideString& name)
{
    if (id < 0 || id >= kMaxUsers || manager.IsIdInUse(id))
        return -1;
    int32_t result = manager.AddUser(id, name);
    if (result != 0)
        return result;
    // The counter rises only after the database has accepted the user, stays capped, and is
    // written to the settings file at once.
    registCount = std::min(registCount + 1, kMaxRegistCount);
    WriteRegistCount(registCount);
    return id;
}

CWideString CRegistModel::DefaultUserName() const
{
    CWideString name;
    // With a counter of 4 the name is USER005.
    name.Format(kDefaultUserNameFormat, registCount + 1);
    return name;
}

bool CRegistModel::IsNameUnique(const CWideString& name, int32_t id) const
{
    // The user with the given id is skipped, so keeping one's own name counts as unique.
    for (const auto& user : manager.Users())
        if (user->id != id && user->name == name)
            return false;
    return true;
}

int32_t CRegistModel::SetUserName(int32_t id, const CWideString& name) { return manager.SetUserName(id, name); }

int32_t CRegistModel::GetUser(int32_t id, CUserInfo* out) const
{
    const CUserInfo* user = manager.FindUser(id);
    if (user == nullptr)
        return -1;
    *out = *user;
    return 0;
}

void CRegistModel::LoadThumbnails(int32_t id)
{
    // All slots are cleared first, so an unknown id leaves the page empty.
    for (FaceThumbnail& slot : thumbnails)
        slot.imageNumber = -1;
    const CUserInfo* user = manager.FindUser(id);
    if (user == nullptr)
        return;
    std::vector<FaceImageInfo> images = user->ListImages();
    for (size_t k = 0; k < images.size() && k < thumbnails.size(); ++k) {
        if (manager.LoadFaceImage(id, images[k].imageNumber, &thumbnails[k].image) != 0)
            return;
        thumbnails[k].imageNumber = images[k].imageNumber;
    }
}

int32_t CRegistModel::MakeThumbnail(int32_t s, const CImageData& image, CImageData* thumbnail, int32_t x, int32_t y)
{
    if (image.IsEmpty() || thumbnail->IsEmpty())
        return -1;
    // k maps detection coordinates onto this image: for a 960-wide image k = 0.5, so x = 1000, y =
    // 600, s = 100 give edges 450, 250, 550, 350, a centre at (500, 300) and a scale of 64 / 100 =
    // 0.64.
    double k = image.width / 1920.0;
    double edges[4] = {k * (double(x) - s), k * (double(y) - s), k * (double(x) + s), k * (double(y) + s)};
    for (double& edge : edges)
        edge = std::trunc(std::clamp(edge, -1e9, 1e9));  // camera values far outside any image stay in range
    int32_t left = int32_t(edges[0]), top = int32_t(edges[1]), right = int32_t(edges[2]), bottom = int32_t(edges[3]);
    // A face of no size would divide by zero below; one wholly outside the image has nothing to show.
    if (right <= left || bottom <= top || right <= 0 || bottom <= 0 || left >= image.width || top >= image.height)
        return -1;
    double scale = double(thumbnail->width) / (right - left);
    CImageData raw(nullptr, nullptr, nullptr, image.width, image.height, image.format, true);
    CImageData result(nullptr, nullptr, nullptr, thumbnail->width, thumbnail->height, thumbnail->format, true);
    // The image is converted to a raw copy, scaled about the face centre into the thumbnail's
    // size, and the result is then converted into the thumbnail.
    if (CImgDataConvert::ConvertRaw(image, &raw) != 0 ||
        CImageOperater::OperateImage(raw, (left + right) / 2, (top + bottom) / 2, scale, 0.0, &result) != 0)
        return -1;
    return CImgDataConvert::ConvertBmp(result, thumbnail);
}

int32_t CRegistModel::AddFaceImage(const CImageData& image, int32_t id, int32_t imageNumber, int32_t s, int32_t x,
                                   int32_t y)
{
    // The thumbnail takes the image's format; a failed crop returns before the database is
    // touched.
    CImageData thumbnail(nullptr, nullptr, nullptr, FaceThumbnail::kSide, FaceThumbnail::kSide, image.format, true);
    int32_t result = MakeThumbnail(s, image, &thumbnail, x, y);
    if (result != 0)
        return result;
    return manager.AddImage(id, imageNumber, thumbnail);
}

int32_t CRegistModel::HasRegisteredImage() const
{
    int32_t count = 0;
    for (const auto& user : manager.Users())
        count += user->ListImages().empty() ? 0 : 1;
    return count;
}

int32_t CRegistModel::DeleteAll()
{
    std::vector<RegisteredUser> users;
    manager.ListUsers(&users);
    // Users are deleted one by one with their failures ignored, the album file is removed too, and
    // the result is always 0.
    for (const RegisteredUser& user : users)
        manager.DeleteUser(user.userId);
    std::remove(win::NativePath(AlbumFilePath()).c_str());
    return 0;
}
