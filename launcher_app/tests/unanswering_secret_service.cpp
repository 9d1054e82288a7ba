// A desktop secret service that never gives an answer, for the launcher's tests: it owns the service's
// name on the session bus and then, by its one argument,
//   silent  replies to no call at all;
//   prompt  answers as a store whose items and collections are locked, and whose unlock or create
//           prompts never complete (the prompt call returns, its Completed signal never comes).
// Every call it gets is added to the file named by its second argument, one member name a line.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kPrompt = "/org/freedesktop/secrets/prompt/p1";
constexpr const char* kLockedItem = "/org/freedesktop/secrets/collection/login/i1";

bool g_prompt = false;
FILE* g_calls = nullptr;

// The reply body of a call in prompt mode; nullptr: no reply. *error: reply with that error instead.
GVariant* PromptModeReply(GDBusMessage* call, const char** error)
{
    const char* member = g_dbus_message_get_member(call);
    const char* noPaths[] = {nullptr};
    const char* locked[] = {kLockedItem, nullptr};
    if (!std::strcmp(member, "OpenSession")) {
        const char* algorithm = "";
        g_variant_get_child(g_dbus_message_get_body(call), 0, "&s", &algorithm);
        if (std::strcmp(algorithm, "plain") != 0) {
            *error = "org.freedesktop.DBus.Error.NotSupported";
            return nullptr;
        }
        return g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/s1");
    }
    if (!std::strcmp(member, "GetAll"))
        return g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    if (!std::strcmp(member, "SearchItems"))
        return g_variant_new("(^ao^ao)", noPaths, locked);
    if (!std::strcmp(member, "Unlock"))
        return g_variant_new("(^aoo)", noPaths, kPrompt);
    if (!std::strcmp(member, "ReadAlias"))
        return g_variant_new("(o)", "/");
    if (!std::strcmp(member, "CreateCollection") || !std::strcmp(member, "CreateItem"))
        return g_variant_new("(oo)", "/", kPrompt);
    if (!std::strcmp(member, "Delete"))
        return g_variant_new("(o)", kPrompt);
    if (!std::strcmp(member, "Prompt") || !std::strcmp(member, "Dismiss"))
        return g_variant_new("()");
    return nullptr;
}

GDBusMessage* Filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer)
{
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    std::fprintf(g_calls, "%s\n", g_dbus_message_get_member(message));
    const char* error = nullptr;
    GVariant* body = g_prompt ? PromptModeReply(message, &error) : nullptr;
    if (body || error) {
        GDBusMessage* reply = error ? g_dbus_message_new_method_error(message, error, "not supported here")
                                    : g_dbus_message_new_method_reply(message);
        if (body)
            g_dbus_message_set_body(reply, body);
        g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
    }
    g_object_unref(message);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "silent") != 0 && std::strcmp(argv[1], "prompt") != 0)) {
        std::fprintf(stderr, "usage: %s silent|prompt CALLS-FILE\n", argv[0]);
        return 2;
    }
    g_calls = std::fopen(argv[2], "a");
    if (!g_calls)
        return 2;
    setvbuf(g_calls, nullptr, _IOLBF, 0);
    g_prompt = !std::strcmp(argv[1], "prompt");
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    g_dbus_connection_add_filter(bus, Filter, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!owned) {
        std::fprintf(stderr, "name not owned: %s\n", error->message);
        return 1;
    }
    g_variant_unref(owned);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
