/*
 * Builds the database's relative paths by joining a fixed root with zero-padded user ids and image
 * numbers. Each function builds on the one before it, so changing the root moves every path.
 */
#include "user_database_paths.h"

#include <cwchar>

namespace {

std::wstring Formatted(const wchar_t* format, int32_t value)
{
    wchar_t text[16];
    // %03d pads to at least three digits: id 7 gives 007, and id 1234 stays 1234.
    std::swprintf(text, std::size(text), format, int(value));
    return text;
}

}  // namespace

std::wstring UserDatabaseRoot() { return L"./DB/RegistData"; }
std::wstring UserListPath() { return UserDatabaseRoot() + L"/User.dat"; }
std::wstring FolderName(int32_t id) { return Formatted(L"%03d", id); }
std::wstring UserFolder(int32_t id) { return UserDatabaseRoot() + L"/" + FolderName(id); }
std::wstring UserInfoPath(int32_t id) { return UserFolder(id) + L"/" + kUserInfoFile; }
// Image paths have no extension: id 5 with image 2 gives ./DB/RegistData/005/02, and ImageInfoPath
// adds .dat to that.
std::wstring ImagePath(int32_t id, int32_t imageNumber) { return UserFolder(id) + Formatted(L"/%02d", imageNumber); }
std::wstring ImageInfoPath(int32_t id, int32_t imageNumber) { return ImagePath(id, imageNumber) + L".dat"; }
std::wstring AlbumFilePath() { return L"./DB/velxx.vlb"; }
