#pragma once
// The credential file ./LuncherParam: int32 n, the remembered e-mail address (n bytes of UTF-16LE),
// int32 m, m bytes of password, little-endian, nothing else. Passwords are no longer put in the file: it
// always records m = 0, and a remembered password lives in the desktop's secret store under the
// portal's address and the file's e-mail address. A file of the old form (m > 0: the password RC4
// scrambled under the CredentialPassphrase setting) is still read; the next save moves the password to
// the store. The file is written readable by its owner only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "wide_string.h"

struct LuncherParamImage {
    std::wstring email;
    std::string scrambledPassword;  // old form only
};

// Every length is checked against the bytes there are; nothing for a short file or a negative count.
std::optional<LuncherParamImage> ParseLuncherParam(const uint8_t* bytes, size_t size);
// The old form's password: the UTF-16LE text after RC4 under the passphrase; the empty text (nothing
// remembered) when that is no password a user typed, as a missing or wrong passphrase gives.
std::wstring DecryptText(const std::string& scrambled, const std::wstring& passphrase);

// 0 when the file was read (outputs set); non-zero when it is missing or malformed (outputs untouched).
int32_t ReadLuncherParam(CWideString* email, CWideString* password);
// 0, or -1 when the file cannot be written. The password goes to the secret store (an empty one
// removes what was remembered for the file's previous e-mail address); kPasswordNotKept when the store
// refused it or none answers: the file is written, and no password is remembered.
constexpr int32_t kPasswordNotKept = 1;
int32_t WriteLuncherParam(CWideString email, CWideString password);
