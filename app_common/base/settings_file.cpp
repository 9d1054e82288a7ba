#include "settings_file.h"

#include <climits>
#include <cwchar>

#include "profile.h"

namespace {

constexpr uint32_t kValueBuffer = 512;

}  // namespace

std::wstring GetIniText(std::wstring_view section, std::wstring_view key, std::wstring_view defaultValue,
                        std::wstring_view file)
{
    wchar_t buffer[kValueBuffer];
    win::GetPrivateProfileString(std::wstring(section).c_str(), std::wstring(key).c_str(),
                                 std::wstring(defaultValue).c_str(), buffer, kValueBuffer, std::wstring(file).c_str());
    return buffer;
}

int32_t GetIniInt(std::wstring_view section, std::wstring_view key, int32_t defaultValue, std::wstring_view file,
                  int32_t* out)
{
    std::wstring text = GetIniText(section, key, std::to_wstring(defaultValue), file);
    long value = std::wcstol(text.c_str(), nullptr, 10);
    *out = int32_t(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
    return 0;
}

int32_t SetIniString(std::wstring_view section, std::wstring_view key, std::wstring_view file, std::wstring_view value)
{
    return win::WritePrivateProfileString(std::wstring(section).c_str(), std::wstring(key).c_str(),
                                          std::wstring(value).c_str(), std::wstring(file).c_str())
               ? 0
               : -1;
}

int32_t SetIniInt(std::wstring_view section, std::wstring_view key, std::wstring_view file, int32_t value)
{
    return SetIniString(section, key, file, std::to_wstring(value));
}

int32_t WriteRegistCount(int32_t count) { return SetIniInt(L"AppInfo", L"RegistCount", L".\\TillworkApp.ini", count); }
