#pragma once
// Where devices register: one UNIX-domain socket per UID in the registry folder.
#include <string>

namespace p2p {

// Letters and digits, 1 to 63 characters: nothing else may become part of a path.
bool IsValidUid(const char* uid);

// The registry folder: $P2P_REGISTRY_DIR, else $XDG_RUNTIME_DIR/p2p-registry, else
// /tmp/p2p-registry-<user id>. Created (mode 0700) when missing; empty when that fails.
std::string RegistryDir();

// The socket path of a valid UID, or empty when it does not fit a socket address.
std::string SocketPathFor(const char* uid);

}  // namespace p2p
