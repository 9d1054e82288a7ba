#include "secret_store.h"

#include <libsecret/secret.h>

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

}  // namespace

bool StoreSecret(const std::wstring& portal, const std::wstring& email, const std::wstring& password)
{
    GError* error = nullptr;
    const std::string p = Utf8(portal), e = Utf8(email), secret = Utf8(password);
    gboolean stored =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, "Tillwork portal password", secret.c_str(),
                                   nullptr, &error, "portal", p.c_str(), "email", e.c_str(), nullptr);
    if (error)
        g_error_free(error);
    return stored;
}

std::optional<std::wstring> LookupSecret(const std::wstring& portal, const std::wstring& email)
{
    GError* error = nullptr;
    const std::string p = Utf8(portal), e = Utf8(email);
    gchar* secret =
        secret_password_lookup_sync(Schema(), nullptr, &error, "portal", p.c_str(), "email", e.c_str(), nullptr);
    if (error)
        g_error_free(error);
    if (!secret)
        return std::nullopt;
    std::wstring password = win::NarrowToWide(secret, "UTF-8");
    secret_password_free(secret);
    return password;
}

void ClearSecret(const std::wstring& portal, const std::wstring& email)
{
    GError* error = nullptr;
    const std::string p = Utf8(portal), e = Utf8(email);
    secret_password_clear_sync(Schema(), nullptr, &error, "portal", p.c_str(), "email", e.c_str(), nullptr);
    if (error)
        g_error_free(error);
}
