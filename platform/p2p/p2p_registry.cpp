#include "p2p_registry.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace p2p {

bool IsValidUid(const char* uid)
{
    if (!uid)
        return false;
    size_t n = strnlen(uid, 64);
    if (n == 0 || n > 63)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (!std::isalnum(static_cast<unsigned char>(uid[i])))
            return false;
    return true;
}

std::string RegistryDir()
{
    std::string dir;
    if (const char* d = std::getenv("P2P_REGISTRY_DIR"); d && *d)
        dir = d;
    else if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x)
        dir = std::string(x) + "/p2p-registry";
    else
        dir = "/tmp/p2p-registry-" + std::to_string(geteuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return dir;
}

std::string SocketPathFor(const char* uid)
{
    std::string dir = RegistryDir();
    if (dir.empty() || !IsValidUid(uid))
        return {};
    std::string path = dir + "/" + uid + ".sock";
    if (path.size() >= sizeof(sockaddr_un{}.sun_path))
        return {};
    return path;
}

}  // namespace p2p
