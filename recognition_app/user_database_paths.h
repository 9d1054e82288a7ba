// Where the user database keeps its files, relative to the program folder. Paths are built from ids and
// image numbers only, never from a user's name.
#pragma once
#include <cstdint>
#include <string>

inline const std::wstring kUserInfoFile = L"UserInfo.dat";

std::wstring UserDatabaseRoot();                              // DB/RegistData
std::wstring UserListPath();                                  // DB/RegistData/User.dat
std::wstring FolderName(int32_t id);                          // "%03d"
std::wstring UserFolder(int32_t id);                          // DB/RegistData/NNN
std::wstring UserInfoPath(int32_t id);                        // .../NNN/UserInfo.dat
std::wstring ImagePath(int32_t id, int32_t imageNumber);      // .../NNN/MM
std::wstring ImageInfoPath(int32_t id, int32_t imageNumber);  // .../NNN/MM.dat
std::wstring AlbumFilePath();                                 // DB/velxx.vlb
