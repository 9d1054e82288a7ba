#pragma once
// Remembered passwords in the desktop's secret store (libsecret), one per portal address and e-mail
// address. Where no store answers, nothing is remembered: Store fails and Lookup finds nothing.
#include <optional>
#include <string>

bool StoreSecret(const std::wstring& portal, const std::wstring& email, const std::wstring& password);
std::optional<std::wstring> LookupSecret(const std::wstring& portal, const std::wstring& email);
void ClearSecret(const std::wstring& portal, const std::wstring& email);
