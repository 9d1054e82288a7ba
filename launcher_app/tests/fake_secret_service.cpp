// A desktop secret service for the launcher's tests: it owns the service's name on the session bus and
// then, by its first argument,
//   silent      replies to no call at all;
//   prompt      answers as a store whose items and collections are locked, and whose unlock or create
//               prompts never complete (the prompt call returns, its Completed signal never comes);
//   held        is a working store (plain sessions, one collection), empty and unlocked at first; once
//               locked (its Lock method), unlocking takes a prompt that stays up, as a person typing the
//               keyring's password, until the test releases it (a ReleasePrompt call, which fails while
//               no prompt is shown); a prompt dismissed ends at once.
// Every call it gets is added to the file named by its last argument, one member name a line.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Every prompt, in both prompt and held modes, uses this one object path, and CompletePrompt emits
// its Completed signal from it.
constexpr const char* kPrompt = "/org/freedesktop/secrets/prompt/p1";
// Held mode's ReadAlias answers with this collection for any alias, and new items are given paths
// under it.
constexpr const char* kCollection = "/org/freedesktop/secrets/collection/login";
// In prompt mode every search reports this one item as locked, so a lookup can only go on through
// Unlock and its prompt.
constexpr const char* kLockedItem = "/org/freedesktop/secrets/collection/login/i1";
// OpenSession returns this session path, and GetSecrets puts it in every secret it hands back.
constexpr const char* kSession = "/org/freedesktop/secrets/session/s1";

enum class Mode { kSilent, kPrompt, kHeld };
// Stays silent unless ParseArguments picks another mode.
Mode g_mode = Mode::kSilent;
FILE* g_calls = nullptr;
// Set in main before the filter is added; CompletePrompt emits its signals on it.
GDBusConnection* g_bus = nullptr;

// The held store: its items, whether it is locked, and its unlock prompt: pending (asked for by an
// Unlock) and shown (its Prompt called).
struct Item {
    // Item path, compared with the paths GetSecrets is asked for and with the object path of a
    // Delete call.
    std::string path;
    // Used both for search matching and, when the map is equal, for replacing an item in
    // CreateItem.
    std::map<std::string, std::string> attributes;
    std::string secret;
};
// Guards the held-store state below; HeldModeReply holds it for a whole call, and the helpers it
// calls take no lock of their own.
std::mutex g_lock;
std::vector<Item> g_items;
// Only grows, so after a Delete the next item never reuses the deleted item's path.
int g_nextItem = 1;
// While true, searches report matches as locked, GetSecrets returns no secrets and CreateItem
// fails with IsLocked.
bool g_locked = false;
bool g_promptPending = false;
// Set only by a Prompt call made while a prompt is pending; ReleasePrompt needs it.
bool g_promptShown = false;
std::vector<std::string> g_unlocking;  // what the pending prompt unlocks

// Only plain sessions: libsecret falls back to one when its first choice is refused.
GVariant* OpenSession(GDBusMessage* call, const char** error)
{
    // A client that asks for any algorithm other than "plain", such as one with key exchange, is
    // refused here with NotSupported.
    const char* algorithm = "";
    // The "&s" format borrows the string from the message body, so there is nothing to free.
    g_variant_get_child(g_dbus_message_get_body(call), 0, "&s", &algorithm);
    if (std::strcmp(algorithm, "plain") != 0) {
        *error = "org.freedesktop.DBus.Error.NotSupported";
        return nullptr;
    }
    // A plain session needs no key exchange, so the output is an empty string next to the session
    // path.
    return g_variant_new("(vo)", g_variant_new_string(""), kSession);
}

// The reply body of a call in prompt mode; nullptr: no reply. *error: reply with that error instead.
GVariant* PromptModeReply(GDBusMessage* call, const char* member, const char** error)
{
    // Both arrays end in nullptr, as the "^ao" format needs.
    const char* noPaths[] = {nullptr};
    const char* locked[] = {kLockedItem, nullptr};
    if (!std::strcmp(member, "OpenSession"))
        return OpenSession(call, error);
    if (!std::strcmp(member, "GetAll"))
        return g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    // No unlocked results and one locked item, so the client has to call Unlock.
    if (!std::strcmp(member, "SearchItems"))
        return g_variant_new("(^ao^ao)", noPaths, locked);
    // Nothing is unlocked at once and a prompt is returned; its Prompt call returns, but no
    // Completed signal ever follows.
    if (!std::strcmp(member, "Unlock"))
        return g_variant_new("(^aoo)", noPaths, kPrompt);
    // "/" means no collection has that alias, so a client that wants to store must create one and
    // gets a prompt.
    if (!std::strcmp(member, "ReadAlias"))
        return g_variant_new("(o)", "/");
    if (!std::strcmp(member, "CreateCollection") || !std::strcmp(member, "CreateItem"))
        return g_variant_new("(oo)", "/", kPrompt);
    if (!std::strcmp(member, "Delete"))
        return g_variant_new("(o)", kPrompt);
    if (!std::strcmp(member, "Prompt") || !std::strcmp(member, "Dismiss"))
        return g_variant_new("()");
    // With no body and no error, Filter sends nothing, so the caller waits until its own timeout.
    return nullptr;
}

// Builds an "ao" value from the strings; used for search results and for the Completed result of
// an unlock.
GVariant* PathList(const std::vector<std::string>& paths)
{
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("ao"));
    for (const std::string& path : paths)
        g_variant_builder_add(&list, "o", path.c_str());
    return g_variant_builder_end(&list);
}

// Both flags are cleared first, so a later ReleasePrompt fails and a later Dismiss does nothing.
// The result is an empty string when dismissed, otherwise the paths the Unlock asked for. The
// outcome is logged after the signal is sent.
void CompletePrompt(bool dismissed)
{
    g_promptPending = false;
    g_promptShown = false;
    GVariant* result = dismissed ? g_variant_new_string("") : PathList(g_unlocking);
    // A null destination sends the signal to every listener on the bus.
    g_dbus_connection_emit_signal(g_bus, nullptr, kPrompt, "org.freedesktop.Secret.Prompt", "Completed",
                                  g_variant_new("(bv)", dismissed, result), nullptr);
    std::fprintf(g_calls, "%s\n", dismissed ? "(dismissed)" : "(unlocked)");
}

// An item matches when it has each wanted attribute with an equal value. Extra attributes don't
// count against it, and an empty query matches every item. While locked, the matches move to the
// second (locked) list.
GVariant* SearchItems(GVariant* body)
{
    GVariant* wanted = g_variant_get_child_value(body, 0);
    std::vector<std::string> found;
    for (const Item& item : g_items) {
        GVariantIter iter;
        const char *key, *value;
        bool matches = true;
        g_variant_iter_init(&iter, wanted);
        while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) {
            auto at = item.attributes.find(key);
            // Once matches is false it stays false, but the loop still walks the rest of the
            // query.
            matches = matches && at != item.attributes.end() && at->second == value;
        }
        if (matches)
            found.push_back(item.path);
    }
    g_variant_unref(wanted);
    return g_variant_new("(@ao@ao)", PathList(g_locked ? std::vector<std::string>() : found),
                         PathList(g_locked ? found : std::vector<std::string>()));
}

// The walk goes over the stored items, not over the request. Replies therefore come in storage
// order, a path asked for twice yields one entry, and unknown paths are skipped. While locked the
// dictionary is empty. Each secret has empty parameters (plain session), the raw bytes and
// "text/plain".
GVariant* GetSecrets(GVariant* body)
{
    GVariant* paths = g_variant_get_child_value(body, 0);
    GVariantBuilder secrets;
    g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
    for (const Item& item : g_items) {
        bool asked = false;
        for (gsize i = 0; i < g_variant_n_children(paths); ++i) {
            const char* path;
            g_variant_get_child(paths, i, "&o", &path);
            asked = asked || item.path == path;
        }
        if (asked && !g_locked)
            g_variant_builder_add(
                &secrets, "{o(o@ay@ays)}", item.path.c_str(), kSession,
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, item.secret.data(), item.secret.size(), 1),
                "text/plain");
    }
    g_variant_unref(paths);
    return g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&secrets));
}

// An item whose attribute map equals an existing one replaces that item's secret and keeps its
// path. The request's replace flag is never read. A missing Attributes property gives an empty
// map. The returned prompt "/" means no prompt is needed.
GVariant* CreateItem(GVariant* body, const char** error)
{
    if (g_locked) {
        *error = "org.freedesktop.Secret.Error.IsLocked";
        return nullptr;
    }
    Item item;
    GVariant* properties = g_variant_get_child_value(body, 0);
    GVariant* attributes =
        g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"));
    if (attributes) {
        GVariantIter iter;
        const char *key, *value;
        g_variant_iter_init(&iter, attributes);
        while (g_variant_iter_next(&iter, "{&s&s}", &key, &value))
            item.attributes[key] = value;
        g_variant_unref(attributes);
    }
    g_variant_unref(properties);
    GVariant* secret = g_variant_get_child_value(body, 1);
    // In the secret struct (session, parameters, value, content type), child 2 is the value bytes.
    GVariant* value = g_variant_get_child_value(secret, 2);
    gsize size = 0;
    const void* bytes = g_variant_get_fixed_array(value, &size, 1);
    item.secret.assign(static_cast<const char*>(bytes), size);
    g_variant_unref(value);
    g_variant_unref(secret);
    for (Item& old : g_items)
        if (old.attributes == item.attributes) {
            old.secret = item.secret;
            return g_variant_new("(oo)", old.path.c_str(), "/");
        }
    // With g_nextItem at 1 the path is ".../collection/login/i1", and the next new item gets i2.
    item.path = std::string(kCollection) + "/i" + std::to_string(g_nextItem++);
    g_items.push_back(item);
    return g_variant_new("(oo)", item.path.c_str(), "/");
}

// The reply body of a call to the held store, as PromptModeReply.
GVariant* HeldModeReply(GDBusMessage* call, const char* member, const char** error)
{
    // Held for the whole reply, including the signal CompletePrompt emits.
    std::lock_guard<std::mutex> hold(g_lock);
    GVariant* body = g_dbus_message_get_body(call);
    const char* noPaths[] = {nullptr};
    if (!std::strcmp(member, "OpenSession"))
        return OpenSession(call, error);
    if (!std::strcmp(member, "GetAll"))
        return g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    if (!std::strcmp(member, "SearchItems"))
        return SearchItems(body);
    if (!std::strcmp(member, "Lock")) {
        g_locked = true;
        // The requested paths come back as locked, with no prompt.
        return g_variant_new("(@aoo)", g_variant_get_child_value(body, 0), "/");
    }
    if (!std::strcmp(member, "Unlock")) {
        // On an unlocked store the paths are echoed back as unlocked at once, with no prompt.
        if (!g_locked)
            return g_variant_new("(@aoo)", g_variant_get_child_value(body, 0), "/");
        g_promptPending = true;
        // A second Unlock while a prompt is pending replaces the list of paths that the prompt
        // will report.
        g_unlocking.clear();
        GVariant* paths = g_variant_get_child_value(body, 0);
        for (gsize i = 0; i < g_variant_n_children(paths); ++i) {
            const char* path;
            g_variant_get_child(paths, i, "&o", &path);
            g_unlocking.push_back(path);
        }
        g_variant_unref(paths);
        return g_variant_new("(^aoo)", noPaths, kPrompt);
    }
    if (!std::strcmp(member, "Prompt")) {
        // Only a pending prompt can be shown. The call returns at once; completion waits for
        // ReleasePrompt or Dismiss.
        g_promptShown = g_promptPending;
        return g_variant_new("()");
    }
    if (!std::strcmp(member, "ReleasePrompt")) {
        // A ReleasePrompt that comes before the client has called Prompt gets Failed.
        if (!g_promptShown) {
            *error = "org.freedesktop.DBus.Error.Failed";
            return nullptr;
        }
        // The store is unlocked before Completed is sent, so a GetSecrets made after the signal
        // finds the store open.
        g_locked = false;
        CompletePrompt(false);
        return g_variant_new("()");
    }
    if (!std::strcmp(member, "Dismiss")) {
        // A pending prompt, shown or not, ends as dismissed; the store stays locked.
        if (g_promptPending)
            CompletePrompt(true);
        return g_variant_new("()");
    }
    if (!std::strcmp(member, "GetSecrets"))
        return GetSecrets(body);
    if (!std::strcmp(member, "ReadAlias"))
        return g_variant_new("(o)", kCollection);
    if (!std::strcmp(member, "CreateItem"))
        return CreateItem(body, error);
    if (!std::strcmp(member, "Delete")) {
        // The item is found by the call's object path; an unknown path is ignored, and the reply
        // "/" means no prompt.
        const char* path = g_dbus_message_get_path(call);
        for (auto item = g_items.begin(); item != g_items.end(); ++item)
            if (item->path == path) {
                g_items.erase(item);
                break;
            }
        return g_variant_new("(o)", "/");
    }
    *error = "org.freedesktop.DBus.Error.UnknownMethod";
    return nullptr;
}

// Every incoming method call stops here and never reaches GDBus's own dispatch. Each one is logged
// by member name and answered by the current mode. In silent mode the call is only logged.
// Outgoing messages and other message types pass through.
GDBusMessage* Filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer)
{
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    const char* member = g_dbus_message_get_member(message);
    std::fprintf(g_calls, "%s\n", member);
    const char* error = nullptr;
    GVariant* body = g_mode == Mode::kPrompt ? PromptModeReply(message, member, &error)
                     : g_mode == Mode::kHeld ? HeldModeReply(message, member, &error)
                                             : nullptr;
    if (body || error) {
        // An error is sent in preference to a body.
        GDBusMessage* reply = error ? g_dbus_message_new_method_error(message, error, "not here")
                                    : g_dbus_message_new_method_reply(message);
        if (body)
            g_dbus_message_set_body(reply, body);
        g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
    }
    // The filter owns the message it is given; returning nullptr after dropping it consumes the
    // message.
    g_object_unref(message);
    return nullptr;
}

// Exactly two arguments are accepted: a mode and the calls file.
bool ParseArguments(int argc, char** argv)
{
    if (argc != 3)
        return false;
    if (!std::strcmp(argv[1], "silent"))
        g_mode = Mode::kSilent;
    else if (!std::strcmp(argv[1], "prompt"))
        g_mode = Mode::kPrompt;
    else if (!std::strcmp(argv[1], "held"))
        g_mode = Mode::kHeld;
    else
        return false;
    // The file is opened in append mode, so calls from several runs pile up in one file.
    g_calls = std::fopen(argv[2], "a");
    return g_calls != nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ParseArguments(argc, argv)) {
        std::fprintf(stderr, "usage: %s silent|prompt|held CALLS-FILE\n", argv[0]);
        return 2;
    }
    // Line buffering puts each logged call into the file at once, while the service keeps running
    // until it is killed.
    setvbuf(g_calls, nullptr, _IOLBF, 0);
    GError* error = nullptr;
    g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!g_bus) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    // The filter is in place before the name is requested, so every call that reaches the name is
    // logged.
    g_dbus_connection_add_filter(g_bus, Filter, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        g_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!owned) {
        std::fprintf(stderr, "name not owned: %s\n", error->message);
        return 1;
    }
    g_variant_unref(owned);
    // Runs until the process is killed; main never returns from here.
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
