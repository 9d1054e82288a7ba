#pragma once
// Remembered passwords in the desktop's secret store (libsecret), one per portal address and e-mail
// address. Where no store answers, nothing is remembered: Store fails and Lookup finds nothing.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _GCancellable GCancellable;

// The password edit's limit: a remembered password longer than any a user could type is none at all.
constexpr size_t kLongestPassword = 32767;

// These wait for the store's answer, which a store may never give (its name owned on the bus and no
// reply, or a prompt that never completes): a window calls them through SecretStoreCall.
bool StoreSecret(const std::wstring& portal, const std::wstring& email, const std::wstring& password,
                 GCancellable* cancellable = nullptr);
std::optional<std::wstring> LookupSecret(const std::wstring& portal, const std::wstring& email,
                                         GCancellable* cancellable = nullptr);
void ClearSecret(const std::wstring& portal, const std::wstring& email, GCancellable* cancellable = nullptr);

// A call of the store on a thread of its own, so that a store that never answers holds no one. done runs
// once, on another thread, when the call has returned (answered) or when the wait bound has passed
// (not answered: the call is cancelled, and whatever it gives later is not used), unless the call was
// dropped first. libsecret does not always give up on a cancelled call (a prompt that never completes
// keeps it), so the call's thread is not waited for: what it uses it must own.
class SecretStoreCall {
public:
    using Call = std::function<void(GCancellable*)>;
    using Done = std::function<void(bool answered)>;
    SecretStoreCall(Call call, Done done);
    ~SecretStoreCall() { Drop(); }
    SecretStoreCall(const SecretStoreCall&) = delete;
    SecretStoreCall& operator=(const SecretStoreCall&) = delete;

    // Once this returns, done is not called.
    void Drop();

    // The wait bound, 5 s unless a test shortens it.
    static void SetWait(int ms);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
