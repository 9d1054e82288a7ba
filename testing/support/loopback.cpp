#include "loopback.h"

#include <unistd.h>

namespace suite {

std::string LoopbackAddress()
{
    unsigned pid = static_cast<unsigned>(getpid());
    unsigned d = 1 + pid % 250;  // never .0 or .255
    unsigned c = (pid / 250) % 256;
    unsigned b = 1 + (pid / 64000) % 254;  // never 127.0.x.x, which other software on the machine uses
    return "127." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
}

}  // namespace suite
