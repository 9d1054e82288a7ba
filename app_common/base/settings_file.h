#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Settings kept in profile (INI) files. Texts are read into 512 characters (longer values are cut);
// numbers are written and read as decimal text.

std::wstring GetIniText(std::wstring_view section, std::wstring_view key, std::wstring_view defaultValue,
                        std::wstring_view file);

// Always 0; a missing file or key gives the default.
template <typename S>
int32_t GetIniString(std::wstring_view section, std::wstring_view key, std::wstring_view defaultValue,
                     std::wstring_view file, S* out)
{
    *out = S(GetIniText(section, key, defaultValue, file));
    return 0;
}

// Always 0; text that does not start with a number gives 0.
int32_t GetIniInt(std::wstring_view section, std::wstring_view key, int32_t defaultValue, std::wstring_view file,
                  int32_t* out);
// 0, or -1 when the file cannot be written.
int32_t SetIniString(std::wstring_view section, std::wstring_view key, std::wstring_view file, std::wstring_view value);
int32_t SetIniInt(std::wstring_view section, std::wstring_view key, std::wstring_view file, int32_t value);
int32_t WriteRegistCount(int32_t count);
