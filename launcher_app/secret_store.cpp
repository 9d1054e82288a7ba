#include "secret_store.h"

#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "code_page.h"

namespace {

SecretSchema MakeSchema()
{
    SecretSchema schema{};
    schema.name = "org.camerasuite.Tillwork.Password";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"portal", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"email", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

const SecretSchema* Schema()
{
    static const SecretSchema schema = MakeSchema();
    return &schema;
}

std::string Utf8(const std::wstring& text) { return win::WideToNarrow(text, "UTF-8"); }

std::atomic<int> g_waitMs{5000};

// libsecret answers a cancel of a prompt with a call of its own, started on the cancelling thread; a
// context of its own keeps that call's reply away from the default context, which the window's thread runs.
void Cancel(GCancellable* cancellable)
{
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    g_cancellable_cancel(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

}  // namespace

bool StoreSecret(const std::wstring& portal, const std::wstring& email, const std::wstring& password,
                 GCancellable* cancellable)
{
    GError* error = nullptr;
    const std::string p = Utf8(portal), e = Utf8(email), secret = Utf8(password);
    gboolean stored =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, "Tillwork portal password", secret.c_str(),
                                   cancellable, &error, "portal", p.c_str(), "email", e.c_str(), nullptr);
    if (error)
        g_error_free(error);
    return stored;
}

std::optional<std::wstring> LookupSecret(const std::wstring& portal, const std::wstring& email,
                                         GCancellable* cancellable)
{
    GError* error = nullptr;
    const std::string p = Utf8(portal), e = Utf8(email);
    gchar* secret =
        secret_password_lookup_sync(Schema(), cancellable, &error, "portal", p.c_str(), "email", e.c_str(), nullptr);
    if (error)
        g_error_free(error);
    if (!secret)
        return std::nullopt;
    std::wstring password = win::NarrowToWide(secret, "UTF-8");
    secret_password_free(secret);
    if (password.size() > kLongestPassword)
        return std::nullopt;
    return password;
}

void ClearSecret(const std::wstring& portal, const std::wstring& email, GCancellable* cancellable)
{
    GError* error = nullptr;
    const std::string p = Utf8(portal), e = Utf8(email);
    secret_password_clear_sync(Schema(), cancellable, &error, "portal", p.c_str(), "email", e.c_str(), nullptr);
    if (error)
        g_error_free(error);
}

struct SecretStoreCall::Shared {
    std::mutex lock;
    std::condition_variable changed;
    bool returned = false;
    bool dropped = false;
    GCancellable* cancellable = g_cancellable_new();
    ~Shared() { g_object_unref(cancellable); }
};

SecretStoreCall::SecretStoreCall(Call call, Done done) : shared_(std::make_shared<Shared>())
{
    std::thread([shared = shared_, call = std::move(call)] {
        call(shared->cancellable);
        {
            std::lock_guard<std::mutex> hold(shared->lock);
            shared->returned = true;
        }
        shared->changed.notify_all();
    }).detach();
    // done is called under the lock, so that Drop cannot return while it runs.
    std::thread([shared = shared_, done = std::move(done), wait = std::chrono::milliseconds(g_waitMs.load())] {
        std::unique_lock<std::mutex> hold(shared->lock);
        shared->changed.wait_for(hold, wait, [&] { return shared->returned || shared->dropped; });
        if (!shared->returned)
            Cancel(shared->cancellable);
        if (!shared->dropped)
            done(shared->returned);
    }).detach();
}

void SecretStoreCall::Drop()
{
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        shared_->dropped = true;
    }
    shared_->changed.notify_all();
}

void SecretStoreCall::SetWait(int ms) { g_waitMs = ms; }
