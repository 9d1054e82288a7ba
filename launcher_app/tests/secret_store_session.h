#pragma once
// Desktop secret stores of the test's own, each on a private D-Bus session whose address the process's
// session bus address points at while the object lives: SecretStoreSession runs gnome-keyring's secret
// service (its keyrings in a temporary folder), FakeSecretStore one that never gives an answer or answers
// only once the test has ended its prompt (tests/fake_secret_service.cpp). NoSecretStore points the
// address at a bus that does not exist.
#include <gio/gio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "child_process.h"
#include "temp_dir.h"

class PrivateSessionBus {
public:
    PrivateSessionBus()
        : bus_("/usr/bin/dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + dir_.file("bus")})
    {
        using namespace std::chrono_literals;
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_.file("bus")).c_str(), 1);
        // The process's connection to this bus, held so that libsecret gets this one: the bus ends with the
        // object, and the process (and its test) must not end with it, as a call libsecret has not given
        // up (a prompt that never completes) still holds the connection then.
        ready_ = suite::WaitFor(
            [&] { return (connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) != nullptr; }, 30s);
        if (connection_)
            g_dbus_connection_set_exit_on_close(connection_, FALSE);
    }
    ~PrivateSessionBus()
    {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (connection_)
            g_object_unref(connection_);
    }

    bool ready() const { return ready_; }

protected:
    // Waits until the secret service owns its name; false when it did not.
    bool WaitForService()
    {
        using namespace std::chrono_literals;
        ready_ = ready_ && suite::WaitFor([] { return ServiceOwned(); }, 30s);
        return ready_;
    }

    suite::TempDir dir_;

private:
    static bool ServiceOwned()
    {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus)
            return false;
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

    suite::ChildProcess bus_;
    GDBusConnection* connection_ = nullptr;
    bool ready_ = false;
};

class SecretStoreSession : public PrivateSessionBus {
public:
    SecretStoreSession()
    {
        std::filesystem::create_directories(dir_.file("run"));
        std::filesystem::permissions(dir_.file("run"), std::filesystem::perms::owner_all);
        // The login keyring is made and unlocked with the password on standard input.
        keyring_ = std::make_unique<suite::ChildProcess>(
            "/usr/bin/gnome-keyring-daemon",
            std::vector<std::string>{"--foreground", "--unlock", "--components=secrets"},
            std::map<std::string, std::string>{
                {"XDG_DATA_HOME", dir_.file("data")}, {"XDG_RUNTIME_DIR", dir_.file("run")}, {"HOME", dir_.path()}},
            "keyring-password");
        WaitForService();
    }

private:
    std::unique_ptr<suite::ChildProcess> keyring_;
};

// mode "silent": no call is ever replied to; "prompt": every item and collection is locked, and the
// unlock or create prompt never completes; "held": a working store, unlocked until Lock, whose unlock
// prompt then stays up until ReleasePrompt.
class FakeSecretStore : public PrivateSessionBus {
public:
    explicit FakeSecretStore(const std::string& mode)
        : service_(FAKE_SECRET_SERVICE, std::vector<std::string>{mode, dir_.file("calls")})
    {
        WaitForService();
    }

    // The calls the service got, one member name a line, and "(unlocked)" or "(dismissed)" where a prompt
    // ended.
    std::string calls() const
    {
        std::ifstream in(dir_.file("calls"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string callsFile() const { return dir_.file("calls"); }

    // Locks the held store, as a keyring is locked at a login or after a while.
    bool Lock()
    {
        return Call("org.freedesktop.Secret.Service", "Lock", g_variant_new("(@ao)", g_variant_new_objv(nullptr, 0)));
    }

    // Completes the held store's unlock prompt, as the person who typed the keyring's password; false when
    // no prompt is shown.
    bool ReleasePrompt() { return Call("test.FakeSecretService", "ReleasePrompt", nullptr); }

private:
    static bool Call(const char* interface, const char* member, GVariant* parameters)
    {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus)
            return false;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface, member, parameters, nullptr,
            G_DBUS_CALL_FLAGS_NONE, std::chrono::milliseconds(suite::kPatience).count(), nullptr, nullptr);
        g_object_unref(bus);
        if (reply)
            g_variant_unref(reply);
        return reply != nullptr;
    }

    suite::ChildProcess service_;
};

class NoSecretStore {
public:
    NoSecretStore() { setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_.file("no-bus")).c_str(), 1); }
    ~NoSecretStore() { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

private:
    suite::TempDir dir_;
};
