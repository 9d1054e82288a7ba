#pragma once
// The credential file's bytes as tests expect them: the form written now (the password elsewhere) and
// the old form, whose password was RC4-scrambled under the passphrase.
#include <cstdint>
#include <string>

#include "crypto.h"
#include "utf16.h"

namespace credential_bytes {

inline std::string Count(uint32_t n) { return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)}; }

inline std::string NewForm(const std::wstring& email)
{
    const std::string e = win::EncodeUtf16Le(email);
    return Count(uint32_t(e.size())) + e + Count(0);
}

inline std::string OldForm(const std::wstring& email, const std::wstring& password, const std::wstring& passphrase)
{
    const std::string key = win::EncodeUtf16Le(passphrase);
    const auto rc4Key = win::ExportableRc4Key(win::Md5(key.data(), key.size()));
    std::string scrambled = win::EncodeUtf16Le(password);
    win::Rc4(rc4Key.data(), rc4Key.size(), reinterpret_cast<uint8_t*>(scrambled.data()), scrambled.size());
    const std::string e = win::EncodeUtf16Le(email);
    return Count(uint32_t(e.size())) + e + Count(uint32_t(scrambled.size())) + scrambled;
}

}  // namespace credential_bytes
