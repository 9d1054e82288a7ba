#include "net_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace win {

namespace {

// Megabits per second from the kernel, or -1 when it tells none.
long long LinkSpeedMbps(const std::string& name)
{
    std::ifstream in("/sys/class/net/" + name + "/speed");
    long long mbps = -1;
    if (!(in >> mbps))
        return -1;
    return mbps;
}

}  // namespace

std::vector<InterfaceRow> GetInterfaceTable()
{
    std::vector<InterfaceRow> rows;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return rows;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        InterfaceRow row;
        row.index = uint32_t(link->sll_ifindex);
        row.description = a->ifa_name;
        row.physicalAddressLength = std::min<uint32_t>(link->sll_halen, sizeof(row.physicalAddress));
        std::memcpy(row.physicalAddress, link->sll_addr, row.physicalAddressLength);
        bool up = a->ifa_flags & IFF_UP, running = a->ifa_flags & IFF_RUNNING;
        row.operStatus = up && running ? kOperStatusOperational
                         : up          ? kOperStatusDisconnected
                                       : kOperStatusNonOperational;
        if (row.operStatus == kOperStatusOperational) {
            long long mbps = LinkSpeedMbps(row.description);
            row.speed = mbps > 0 ? uint64_t(mbps) * 1000000u : 1;
        }
        rows.push_back(row);
    }
    freeifaddrs(list);
    std::sort(rows.begin(), rows.end(), [](const InterfaceRow& a, const InterfaceRow& b) { return a.index < b.index; });
    return rows;
}

std::vector<std::string> GetIpv4AddressTable()
{
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            addresses.push_back(text);
    }
    freeifaddrs(list);
    return addresses;
}

}  // namespace win
