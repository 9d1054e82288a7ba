/*
 * Thin wrappers over the INI helpers for .\PelanoInfo and .\TillworkApp.ini, each fixing a
 * section, key and default.
 */
#include "launcher_settings.h"

#include <sys/stat.h>

#include "native_path.h"
#include "portal_client.h"
#include "settings_file.h"

namespace {

constexpr const wchar_t* kPelanoInfo = L".\\PelanoInfo";
constexpr const wchar_t* kAppIni = L".\\TillworkApp.ini";

int32_t ReadInt(const wchar_t* section, const wchar_t* key, int32_t defaultValue, const wchar_t* file)
{
    // The value starts at the default, so whenever GetIniInt does not write it, the default is
    // returned; its return is ignored.
    int32_t value = defaultValue;
    GetIniInt(section, key, defaultValue, file, &value);
    return value;
}

}  // namespace

int32_t ReadServerNum() { return ReadInt(L"Information", L"ServerNum", 0, kPelanoInfo); }
// Without an AppID key the application id is 50.
int32_t ReadAppId() { return ReadInt(L"Information", L"AppID", 50, kPelanoInfo); }
std::wstring CredentialPortal() { return PortalBaseUrl(ReadServerNum()).str(); }

// The chmod result is ignored: a file it cannot change keeps its mode.
void ProtectPelanoInfo() { chmod(win::NativePath(kPelanoInfo).c_str(), 0600); }

int32_t LoadSaveLoginName() { return ReadInt(L"AppInfo", L"SaveLoginName", 0, kAppIni); }
int32_t LoadSavePassword() { return ReadInt(L"AppInfo", L"SavePassword", 0, kAppIni); }

void SaveRememberStates(int32_t loginName, int32_t password)
{
    SetIniInt(L"AppInfo", L"SaveLoginName", kAppIni, loginName);
    SetIniInt(L"AppInfo", L"SavePassword", kAppIni, password);
}

bool SaveSelectCamera(const CWideString& mac)
{
    // Either a carriage return or a line feed refuses the text.
    if (mac.str().find_first_of(L"\r\n") != std::wstring::npos)
        return false;
    // True only when SetIniString returns 0.
    return SetIniString(L"AppInfo", L"SelectCamera", kAppIni, mac.str()) == 0;
}

CWideString LoadSelectCamera() { return GetIniText(L"AppInfo", L"SelectCamera", L"", kAppIni); }
