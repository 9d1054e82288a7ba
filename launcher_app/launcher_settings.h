#pragma once
// The launcher's settings: .\PelanoInfo (installed with the program: server number, application id, API
// key, the old credential passphrase) and its keys of section AppInfo in .\TillworkApp.ini.
#include <cstdint>
#include <string>

#include "wide_string.h"

int32_t ReadServerNum();
int32_t ReadAppId();
// The portal's base address for the configured server: the key of remembered passwords.
std::wstring CredentialPortal();
// .\PelanoInfo holds the API key: readable by its owner only.
void ProtectPelanoInfo();

int32_t LoadSaveLoginName();
int32_t LoadSavePassword();
void SaveRememberStates(int32_t loginName, int32_t password);

// The MAC text of the camera last launched with. A text with a line break is not written (it would add
// keys or sections to the file); false then.
bool SaveSelectCamera(const CWideString& mac);
CWideString LoadSelectCamera();
