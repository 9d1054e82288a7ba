#pragma once
// Calls of the secret store off the window's thread. Every call runs on the store's one call thread, one
// after the other: a store that never answers holds that thread and no other, and no more than one call
// (with what it carries, a password to store) however often it is asked again.
//
// A prompt of the store on the screen (to unlock the keyring, say) is a person's time, not a hang: the wait
// bound counts only while the store neither answers nor shows a prompt, for this call or the one before it.
#include <functional>
#include <memory>

typedef struct _GCancellable GCancellable;

class SecretStoreCall {
public:
    using Call = std::function<void(GCancellable*)>;
    // answered false: the bound passed without an answer; the call goes on, and done(true) follows if it
    // returns after all. answered true: the call has returned; done is not called again.
    using Done = std::function<void(bool answered)>;
    SecretStoreCall(Call call, Done done);
    // Withdraws the call: a waiting call never runs and what it carries is freed at once; a running one
    // is cancelled (the store's prompt dismissed). done is not called after this returns.
    ~SecretStoreCall();
    SecretStoreCall(const SecretStoreCall&) = delete;
    SecretStoreCall& operator=(const SecretStoreCall&) = delete;

    // done is not called after this returns; the call itself goes on (a prompt on the screen stays).
    void Drop();

    // The wait bound, 5 s unless a test shortens it.
    static void SetWait(int ms);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// For the store's own code, on the call thread: a prompt of the store is shown (true) or over (false).
void NoteStorePrompt(bool shown);
