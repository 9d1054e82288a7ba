#pragma once
// Remembered passwords in the desktop's secret store (libsecret), one per portal address and e-mail
// address. Where no store answers, nothing is remembered: Store fails and Lookup finds nothing.
#include <cstddef>
#include <optional>
#include <string>

#include "secret_store_call.h"

// The password edit's limit: a remembered password longer than any a user could type is none at all.
constexpr size_t kLongestPassword = 32767;

// These wait for the store's answer, which may take a person's time (the store's prompt to unlock the
// keyring is on the screen) or never come (its name owned on the bus and no reply, or a prompt that never
// completes): a window calls them through SecretStoreCall, which they tell when a prompt is shown.
bool StoreSecret(const std::wstring& portal, const std::wstring& email, const std::wstring& password,
                 GCancellable* cancellable = nullptr);
std::optional<std::wstring> LookupSecret(const std::wstring& portal, const std::wstring& email,
                                         GCancellable* cancellable = nullptr);
void ClearSecret(const std::wstring& portal, const std::wstring& email, GCancellable* cancellable = nullptr);
