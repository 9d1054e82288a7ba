#pragma once
// The credential file ./LuncherParam: int32 n, the remembered e-mail address (n bytes of UTF-16LE),
// int32 m, m bytes of password, little-endian, nothing else. Passwords are no longer put in the file: it
// always records m = 0, and a remembered password lives in the desktop's secret store under the
// portal's address and the file's e-mail address. The file is written before the store is asked: a store
// that takes its time (or never answers) must not cost the address. A file of the old form (m > 0: the password RC4
// scrambled under the CredentialPassphrase setting) is still read; the next save moves the password to
// the store. The file is written readable by its owner only.
#include <cstddef>
#include <cstdint>
#include <string.h>

#include <optional>
#include <string>

#include "secret_store.h"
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

// 0 when the file was read: the address, and the old form's password (the new form gives the empty one:
// the password is in the secret store, under CredentialPortal() and the address); non-zero when it is
// missing or malformed (outputs untouched). A password longer than kLongestPassword is none.
int32_t ReadLuncherParam(CWideString* email, CWideString* password);

// What is left to the secret store once the file is written: the password stored under the address (an
// empty one stores nothing), and what the file's previous address had stored removed.
struct PasswordToKeep {
    std::wstring portal;
    std::optional<std::wstring> previousEmail;
    std::wstring email;
    std::wstring password;
    // A copy that is done with leaves no password in freed memory (a store call that is withdrawn, say).
    ~PasswordToKeep() { explicit_bzero(password.data(), password.size() * sizeof(wchar_t)); }
};
// Writes the file at once, whatever the store will do: 0, or -1 when it cannot be written. *toKeep gets
// the store's part, for KeepPassword.
int32_t WriteLuncherParam(CWideString email, CWideString password, PasswordToKeep* toKeep);
// The store's part: false when a password was to be stored and the store refused it or none answers.
// Waits for the store's answer: a window calls it through SecretStoreCall.
bool KeepPassword(const PasswordToKeep& toKeep, GCancellable* cancellable = nullptr);
