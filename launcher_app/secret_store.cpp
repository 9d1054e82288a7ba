/*
 * Keeps passwords in libsecret under a schema whose two string attributes, portal and email, pick
 * out one item each. Each operation opens its own service object, of a subtype whose prompt hooks
 * report through NoteStorePrompt when a store prompt is shown and when it ends. The operation then
 * runs synchronously with the caller's cancellable and releases the attribute table, the value and
 * the service. A service that cannot be opened makes Store return false, Lookup return nothing and
 * Clear do nothing.
 */
#include "secret_store.h"

#include <libsecret/secret.h>
#include <string.h>

#include "code_page.h"

namespace {

SecretSchema MakeSchema()
{
    // Zero-initialisation leaves the attribute entries after the second one empty, and an empty
    // entry ends libsecret's attribute list.
    SecretSchema schema{};
    schema.name = "org.camerasuite.Tillwork.Password";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"portal", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"email", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

const SecretSchema* Schema()
{
    // Built once on first use; C++ initialises a function-local static only once, even when calls
    // race.
    static const SecretSchema schema = MakeSchema();
    return &schema;
}

std::string Utf8(const std::wstring& text) { return win::WideToNarrow(text, "UTF-8"); }

}  // namespace

// The store as libsecret sees it, telling SecretStoreCall when a prompt of the store is shown and when it
// is over: libsecret runs every prompt through these.
struct PromptWatchingService {
    // The parent instance and class structs come first, as GObject subtyping requires.
    SecretService parent;
};
struct PromptWatchingServiceClass {
    SecretServiceClass parent;
};
// Defines prompt_watching_service_get_type and the parent class pointer that Base reads.
G_DEFINE_TYPE(PromptWatchingService, prompt_watching_service, SECRET_TYPE_SERVICE)

namespace {

SecretServiceClass* Base() { return SECRET_SERVICE_CLASS(prompt_watching_service_parent_class); }

GVariant* PromptSync(SecretService* self, SecretPrompt* prompt, GCancellable* cancellable,
                     const GVariantType* returnType, GError** error)
{
    NoteStorePrompt(true);
    // The prompt counts as shown only while the base class runs it synchronously.
    GVariant* result = Base()->prompt_sync(self, prompt, cancellable, returnType, error);
    NoteStorePrompt(false);
    return result;
}

void PromptAsync(SecretService* self, SecretPrompt* prompt, const GVariantType* returnType, GCancellable* cancellable,
                 GAsyncReadyCallback callback, gpointer userData)
{
    NoteStorePrompt(true);
    // Shown here and over in PromptFinish, which libsecret calls when the asynchronous prompt
    // completes.
    Base()->prompt_async(self, prompt, returnType, cancellable, callback, userData);
}

GVariant* PromptFinish(SecretService* self, GAsyncResult* result, GError** error)
{
    NoteStorePrompt(false);
    return Base()->prompt_finish(self, result, error);
}

// libsecret's shared store object is of its own type: one of this type is opened for each call.
SecretService* OpenService(GCancellable* cancellable)
{
    // Passing the subtype makes libsecret create an object with the overridden prompt hooks; an
    // error is discarded and gives nullptr.
    return secret_service_open_sync(prompt_watching_service_get_type(), nullptr, SECRET_SERVICE_NONE, cancellable,
                                    nullptr);
}

GHashTable* Attributes(const std::string& portal, const std::string& email)
{
    return secret_attributes_build(Schema(), "portal", portal.c_str(), "email", email.c_str(), nullptr);
}

}  // namespace

static void prompt_watching_service_init(PromptWatchingService*) {}

static void prompt_watching_service_class_init(PromptWatchingServiceClass* klass)
{
    SecretServiceClass* service = SECRET_SERVICE_CLASS(klass);
    service->prompt_sync = PromptSync;
    service->prompt_async = PromptAsync;
    service->prompt_finish = PromptFinish;
}

bool StoreSecret(const std::wstring& portal, const std::wstring& email, const std::wstring& password,
                 GCancellable* cancellable)
{
    SecretService* service = OpenService(cancellable);
    if (!service)
        return false;
    std::string secret = Utf8(password);
    // A length of -1 takes the secret as NUL-terminated; the narrow copy is wiped right after it
    // is handed over.
    SecretValue* value = secret_value_new(secret.c_str(), -1, "text/plain");
    explicit_bzero(secret.data(), secret.size());
    GHashTable* attributes = Attributes(Utf8(portal), Utf8(email));
    const gboolean stored = secret_service_store_sync(service, Schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                      "Tillwork portal password", value, cancellable, nullptr);
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    g_object_unref(service);
    return stored;
}

std::optional<std::wstring> LookupSecret(const std::wstring& portal, const std::wstring& email,
                                         GCancellable* cancellable)
{
    SecretService* service = OpenService(cancellable);
    if (!service)
        return std::nullopt;
    GHashTable* attributes = Attributes(Utf8(portal), Utf8(email));
    // Null both when nothing matches and when the lookup fails, so both cases give nullopt.
    SecretValue* value = secret_service_lookup_sync(service, Schema(), attributes, cancellable, nullptr);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    if (!value)
        return std::nullopt;
    gsize length = 0;
    secret_value_get(value, &length);
    const gchar* text = secret_value_get_text(value);
    std::optional<std::wstring> password;
    // Each character is at most 4 bytes of UTF-8: a longer secret is no password, and is not converted.
    if (text && length <= 4 * kLongestPassword)
        password = win::NarrowToWide(text, "UTF-8");
    secret_value_unref(value);
    // ASCII passes the byte test unchanged, so 40000 ASCII bytes give 40000 characters and are
    // rejected here.
    if (password && password->size() > kLongestPassword)
        return std::nullopt;
    return password;
}

void ClearSecret(const std::wstring& portal, const std::wstring& email, GCancellable* cancellable)
{
    SecretService* service = OpenService(cancellable);
    if (!service)
        return;
    GHashTable* attributes = Attributes(Utf8(portal), Utf8(email));
    // The result is not checked, so a failed clear goes unreported.
    secret_service_clear_sync(service, Schema(), attributes, cancellable, nullptr);
    g_hash_table_unref(attributes);
    g_object_unref(service);
}
