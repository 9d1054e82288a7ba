#pragma once
// A desktop secret store of the test's own: a private D-Bus session with gnome-keyring's secret service
// in it, its keyrings in a temporary folder. The process's session bus address points there while the
// object lives. NoSecretStore points it at a bus that does not exist.
#include <gio/gio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "child_process.h"
#include "temp_dir.h"

class SecretStoreSession {
public:
    SecretStoreSession()
        : bus_("/usr/bin/dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + dir_.file("bus")})
    {
        using namespace std::chrono_literals;
        ready_ = suite::WaitFor([&] { return std::filesystem::exists(dir_.file("bus")); }, 30s);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_.file("bus")).c_str(), 1);
        std::filesystem::create_directories(dir_.file("run"));
        std::filesystem::permissions(dir_.file("run"), std::filesystem::perms::owner_all);
        // The login keyring is made and unlocked with the password on standard input.
        keyring_ = std::make_unique<suite::ChildProcess>(
            "/usr/bin/gnome-keyring-daemon",
            std::vector<std::string>{"--foreground", "--unlock", "--components=secrets"},
            std::map<std::string, std::string>{
                {"XDG_DATA_HOME", dir_.file("data")}, {"XDG_RUNTIME_DIR", dir_.file("run")}, {"HOME", dir_.path()}},
            "keyring-password");
        ready_ = ready_ && suite::WaitFor([] { return ServiceOwned(); }, 30s);
    }
    ~SecretStoreSession() { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    bool ready() const { return ready_; }

private:
    static bool ServiceOwned()
    {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus)
            return false;
        // The store's bus ends with the session object; the process (and its test) must not end with it.
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        GVariant* reply =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        g_object_unref(bus);
        return owned;
    }

    suite::TempDir dir_;
    suite::ChildProcess bus_;
    std::unique_ptr<suite::ChildProcess> keyring_;
    bool ready_ = false;
};

class NoSecretStore {
public:
    NoSecretStore() { setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_.file("no-bus")).c_str(), 1); }
    ~NoSecretStore() { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

private:
    suite::TempDir dir_;
};
