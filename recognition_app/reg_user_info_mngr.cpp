/*
 * Keeps the in-memory list of registered users in step with their files. LoadAll rebuilds users_,
 * ids_ and idInUse_ from the user folders on disk and from User.dat. Each change rewrites the
 * affected user's UserInfo.dat, and adding or deleting a user also rewrites User.dat from ids_.
 * ids_ keeps User.dat's order and holds every valid listed id, users_ holds only the users that
 * loaded, and idInUse_ marks every id that has a folder or a listing. As a result, IsIdInUse
 * reports ids that failed to load as taken. Image changes write or remove an image file and its
 * .dat alongside the number list in UserInfo.dat.
 */
#include "reg_user_info_mngr.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <string>
#include <utility>

#include "debug_output.h"
#include "face_image_file.h"
#include "folders.h"
#include "native_path.h"
#include "split.h"
#include "text_file.h"
#include "user_database_paths.h"

namespace {

void Log(const wchar_t* format, int32_t id, int32_t number = 0)
{
    wchar_t text[256];
    // Both numbers are always passed; a format with a single %d ignores the second one.
    std::swprintf(text, std::size(text), format, int(id), int(number));
    win::OutputDebugString(text);
}

// A number as the files store it: leading blanks, a sign, digits (wcstol); -1 for text without digits
// or a value beyond 32 bits, which no id, image number or size can be.
int32_t ToInt(const std::wstring& text)
{
    wchar_t* end = nullptr;
    long value = std::wcstol(text.c_str(), &end, 10);
    // Where long is wider than 32 bits, a value such as 4294967296 maps to -1. Trailing text is
    // not checked, so "12abc" gives 12.
    return end == text.c_str() || value < INT32_MIN || value > INT32_MAX ? -1 : int32_t(value);
}

// The id of a user folder: exactly three digits, 000..499.
int32_t FolderId(const std::wstring& name)
{
    // Exactly three digits are required: "007" gives 7, while "7" and "0070" give -1, and the
    // range check below refuses "500".
    if (name.size() != 3 || !std::all_of(name.begin(), name.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
        return -1;
    int32_t id = ToInt(name);
    return id < kMaxUsers ? id : -1;
}

CWideString Today()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    wchar_t text[16];
    // The date is stored as yyyy/mm/dd; 16 characters hold the 10 it needs plus the terminator.
    std::wcsftime(text, std::size(text), L"%Y/%m/%d", &local);
    return CWideString(text);
}

}  // namespace

CUserInfo* CRegUserInfoMngr::Find(int32_t id) { return const_cast<CUserInfo*>(std::as_const(*this).FindUser(id)); }

const CUserInfo* CRegUserInfoMngr::FindUser(int32_t id) const
{
    for (const auto& user : users_)
        if (user->id == id)
            return user.get();
    return nullptr;
}

int32_t CRegUserInfoMngr::LoadAll()
{
    // Everything is cleared first, so a second call replaces the state rather than adding to it.
    // Folders are marked before User.dat is read, so a folder that is not listed still blocks its
    // id.
    users_.clear();
    ids_.clear();
    std::fill(std::begin(idInUse_), std::end(idInUse_), 0);
    MarkUserFolders();
    std::vector<int32_t> listed;
    // If User.dat cannot be read, listed stays empty. The folders stay marked, no user loads, and
    // the reader's error is returned.
    int32_t result = ReadUserIds(&listed);
    for (int32_t id : listed) {
        if (id < 0 || id >= kMaxUsers || std::find(ids_.begin(), ids_.end(), id) != ids_.end()) {
            Log(L"User.dat: id %d skipped (outside 0..499 or listed twice)", id);
            continue;
        }
        // Listed ids stay in use and listed whatever their folder holds: their files are never reused.
        ids_.push_back(id);
        idInUse_[id] = 1;
        auto user = std::make_unique<CUserInfo>(kMaxImages);
        if (LoadUserInfo(id, user.get()) != 0) {
            Log(L"user %03d skipped: its UserInfo.dat cannot be read", id);
            continue;
        }
        users_.push_back(std::move(user));
    }
    return result;
}

void CRegUserInfoMngr::MarkUserFolders()
{
    std::vector<std::wstring> folders;
    ListFolders(UserDatabaseRoot() + L"/*", &folders);
    for (const std::wstring& name : folders) {
        int32_t id = FolderId(name);
        if (id >= 0)
            idInUse_[id] = 1;
    }
}

int32_t CRegUserInfoMngr::ReadUserIds(std::vector<int32_t>* ids) const
{
    std::vector<std::wstring> lines;
    int32_t result = ReadTextFileLines(UserListPath(), &lines);
    if (result != 0)
        return result;
    for (const std::wstring& line : lines)
        ids->push_back(ToInt(line));
    return 0;
}

int32_t CRegUserInfoMngr::WriteUserIds() const
{
    std::vector<std::wstring> lines;
    // Ids are written in ids_ order, so a load followed by a save keeps User.dat's order. Each id
    // is written as FolderName renders it.
    for (int32_t id : ids_)
        lines.push_back(FolderName(id));
    // The root is created first, so writing User.dat also works on an empty database.
    CreateFolderTree(UserDatabaseRoot());
    return WriteTextFileLines(UserListPath(), lines);
}

int32_t CRegUserInfoMngr::WriteUserInfo(const CUserInfo& user) const
{
    CreateFolderTree(UserFolder(user.id));
    std::wstring numbers;
    for (const FaceImageInfo& image : user.ListImages())
        numbers += std::to_wstring(image.imageNumber) + L",";
    if (!numbers.empty())
        numbers.pop_back();
    std::vector<std::wstring> lines = {std::to_wstring(user.id), user.name.str(), numbers};
    return WriteTextFileLines(UserInfoPath(user.id), lines);
}

int32_t CRegUserInfoMngr::LoadUserInfo(int32_t id, CUserInfo* user) const
{
    std::vector<std::wstring> lines;
    int32_t result = ReadTextFileLines(UserInfoPath(id), &lines);
    if (result != 0)
        return result;
    // With fewer than three lines, LoadAll skips the user, but its id stays listed and in use.
    if (lines.size() < 3)
        return -1;
    // The folder names the user: an id in the file that differs would load one user twice.
    if (ToInt(lines[0]) != id)
        Log(L"user %03d: UserInfo.dat names id %d; the folder's id is kept", id, ToInt(lines[0]));
    user->id = id;
    user->name = CWideString(lines[1].c_str());
    user->ClearImages();
    std::vector<std::wstring> numbers;
    // An empty third line means no images, and SplitText is not called on it.
    if (!lines[2].empty())
        numbers = SplitText(lines[2], L",");
    for (const std::wstring& text : numbers) {
        int32_t number = ToInt(text);
        FaceImageInfo info;
        // CanAddImage is checked before the image's .dat is read, so a number that is out of range
        // or repeated is rejected without reading the disk. Each rejected number is logged, and
        // loading goes on with the next one.
        if (!user->CanAddImage(number) || ReadImageInfo(id, number, &info) != 0 || user->AddImage(info) != 0)
            Log(L"user %03d: image %d skipped (out of range, repeated, eleventh or without its files)", id, number);
    }
    return 0;
}

int32_t CRegUserInfoMngr::ReadImageInfo(int32_t id, int32_t imageNumber, FaceImageInfo* info) const
{
    std::vector<std::wstring> lines;
    int32_t result = ReadTextFileLines(ImageInfoPath(id, imageNumber), &lines);
    if (result != 0)
        return result;
    if (lines.size() < 4)
        return -1;
    *info = FaceImageInfo{imageNumber, CWideString(lines[1].c_str()), ToInt(lines[2]), ToInt(lines[3])};
    return 0;
}

int32_t CRegUserInfoMngr::SaveFaceImage(const CImageData& image, int32_t id, int32_t imageNumber,
                                        const CWideString& date) const
{
    CreateFolderTree(UserFolder(id));
    int32_t result = WriteImageFile(ImagePath(id, imageNumber), image);
    if (result != 0)
        return result;
    std::vector<std::wstring> lines = {std::to_wstring(imageNumber), date.str(), std::to_wstring(image.width),
                                       std::to_wstring(image.height)};
    return WriteTextFileLines(ImageInfoPath(id, imageNumber), lines);
}

int32_t CRegUserInfoMngr::LoadFaceImage(int32_t id, int32_t imageNumber, CImageData* destination) const
{
    CImageData read;
    // The destination must already be sized. Only plane 0's bytes are replaced, and a differing
    // byte size refuses the copy instead of overrunning the destination.
    if (ReadImageFile(ImagePath(id, imageNumber), &read) != 0 || destination->IsEmpty() ||
        read.Size(0) != destination->Size(0))
        return -1;
    std::copy_n(read.planes[0], read.Size(0), destination->planes[0]);
    return 0;
}

void CRegUserInfoMngr::DeleteImageFiles(int32_t imageNumber, int32_t id) const
{
    // -1 means every image: all files in the folder except UserInfo.dat are removed, so the user
    // itself remains with an empty image list.
    if (imageNumber != -1) {
        std::remove(win::NativePath(ImagePath(id, imageNumber)).c_str());
        std::remove(win::NativePath(ImageInfoPath(id, imageNumber)).c_str());
        return;
    }
    std::vector<std::wstring> files;
    ListFiles(UserFolder(id) + L"/*", &files);
    for (const std::wstring& file : files)
        if (file != kUserInfoFile)
            std::remove(win::NativePath(UserFolder(id) + L"/" + file).c_str());
}

void CRegUserInfoMngr::DeleteUserFolder(int32_t id) const { DeleteFolderTree(UserFolder(id)); }

bool CRegUserInfoMngr::IsStorableName(const CWideString& name)
{
    const std::wstring& text = name.str();
    // Characters below 0x20 (tab, CR and LF among them) and the range 0x7F to 0x9F are refused;
    // every other character passes.
    return std::none_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

int32_t CRegUserInfoMngr::AddUser(int32_t id, const CWideString& name)
{
    if (id < 0 || id >= kMaxUsers || Find(id) != nullptr || !IsStorableName(name))
        return -1;
    users_.push_back(std::make_unique<CUserInfo>(id, name));
    int32_t result = WriteUserInfo(*users_.back());
    if (result == 0) {
        idInUse_[id] = 1;
        // An id that is already listed, such as a user that failed to load, is not listed twice.
        if (std::find(ids_.begin(), ids_.end(), id) == ids_.end())
            ids_.push_back(id);
        WriteUserIds();
    }
    return result;
}

int32_t CRegUserInfoMngr::SetUserName(int32_t id, const CWideString& name)
{
    CUserInfo* user = Find(id);
    if (user == nullptr || !IsStorableName(name))
        return -1;
    user->name = name;
    return WriteUserInfo(*user);
}

void CRegUserInfoMngr::ListUsers(std::vector<RegisteredUser>* out) const
{
    for (const auto& user : users_)
        out->push_back(RegisteredUser{user->id, user->name, int32_t(user->ListImages().size())});
}

int32_t CRegUserInfoMngr::DeleteUser(int32_t id)
{
    auto it = std::find_if(users_.begin(), users_.end(), [&](const auto& user) { return user->id == id; });
    if (it == users_.end())
        return -1;
    // The user is removed from memory and from disk before User.dat is rewritten. Its id is
    // cleared in idInUse_, so a new user can take it.
    users_.erase(it);
    DeleteUserFolder(id);
    idInUse_[id] = 0;
    ids_.erase(std::remove(ids_.begin(), ids_.end(), id), ids_.end());
    WriteUserIds();
    return 0;
}

int32_t CRegUserInfoMngr::AddImage(int32_t id, int32_t imageNumber, const CImageData& image)
{
    CUserInfo* user = Find(id);
    if (user == nullptr || image.IsEmpty() || !user->CanAddImage(imageNumber))
        return -1;
    FaceImageInfo info{imageNumber, Today(), image.width, image.height};
    // info.date goes into the image's .dat as well, so the file and the in-memory entry record the
    // same day.
    int32_t result = SaveFaceImage(image, id, imageNumber, info.date);
    if (result != 0) {
        // After a failed save, the partly written files are removed, so nothing is left on disk
        // under a number that UserInfo.dat does not list.
        DeleteImageFiles(imageNumber, id);
        return result;
    }
    user->AddImage(info);
    return WriteUserInfo(*user);
}

int32_t CRegUserInfoMngr::DeleteImage(int32_t id, int32_t imageNumber)
{
    CUserInfo* user = Find(id);
    if (user == nullptr)
        return -1;
    if (imageNumber == -1)
        user->ClearImages();
    else
        user->RemoveImage(imageNumber);
    // UserInfo.dat stops listing the images before their files are removed. An interruption in
    // between leaves unlisted files behind, never a listed image without its files.
    int32_t result = WriteUserInfo(*user);
    if (result == 0)
        DeleteImageFiles(imageNumber, id);
    return result;
}

int32_t CRegUserInfoMngr::FindFreeImageNumber(int32_t id) const
{
    const CUserInfo* user = FindUser(id);
    if (user == nullptr)
        return -2;
    // The lowest unused number is returned: with images 0, 1 and 3, the result is 2.
    for (int32_t number = 0; number < kMaxImages; ++number)
        if (!user->HasImage(number))
            return number;
    return -1;
}
