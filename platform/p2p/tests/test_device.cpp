// A simulated device for the P2P stand-in's tests, in a process of its own.
//
//   p2p_test_device <uid> <ready file> [options]
//     --mode N          report mode N (0 P2P, 1 relay, 2 LAN)
//     --busy N          answer the first N connects busy
//     --hold            never answer connects
//     --stall           create the reliable channel but never read it
//     --die-after N     exit abruptly after reading N bytes of the reliable channel
//     --close-after N   close the session after echoing N bytes
//     --impair D,R,U,S  drop, reorder, duplicate (per mille) and seed of the datagrams it sends
//     --spray C,N       right after accepting, write N bytes (byte i is i * 7 mod 256) on reliable channel C
//
// Every accepted session gets reliable channel 10, echoed back, and datagram channel 5, echoed back.
#include "p2p_channel.h"
#include "p2p_device.h"
#include "p2p_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct Options {
    int mode = P2PS_MODE_P2P;
    int busy = 0;
    bool hold = false;
    bool stall = false;
    long dieAfter = -1;
    long closeAfter = -1;
    unsigned impair[4] = {0, 0, 0, 1};
    unsigned sprayChannel = 0;
    unsigned long sprayBytes = 0;
};

void serve(int sid, const Options& o)
{
    if (o.impair[0] || o.impair[1] || o.impair[2])
        P2PD_Set_Datagram_Impairment(sid, o.impair[0], o.impair[1], o.impair[2], o.impair[3]);
    if (o.sprayBytes) {
        std::string bytes(o.sprayBytes, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7);
        RCH_Write(RCH_Create(sid, 10000, static_cast<uint8_t>(o.sprayChannel)), bytes.data(),
                  static_cast<uint32_t>(bytes.size()));
    }
    P2PS_Session_Channel_ON(sid, 5);
    std::thread datagrams([sid] {
        char buf[P2PS_MAX_DATAGRAM];
        for (;;) {
            int n = P2PS_Session_Read(sid, buf, sizeof buf, 256, 5);
            if (n > 0)
                P2PS_Session_Write(sid, buf, n, 5);
            else if (n != P2PS_ER_TIMEOUT)
                return;
        }
    });
    int rch = RCH_Create(sid, 10000, 10);
    if (o.stall) {
        datagrams.join();
        return;
    }
    long total = 0;
    char buf[65536];
    for (;;) {
        int n = RCH_Read(rch, buf, sizeof buf, 1000);
        if (n == RCH_ER_TIMEOUT)
            continue;
        if (n < 0)
            break;
        total += n;
        if (o.dieAfter >= 0 && total >= o.dieAfter)
            _exit(0);
        RCH_Write(rch, buf, static_cast<uint32_t>(n));
        if (o.closeAfter >= 0 && total >= o.closeAfter) {
            P2PS_Session_Close(sid);
            break;
        }
    }
    datagrams.join();
    RCH_Destroy(rch);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <uid> <ready file> [options]\n", argv[0]);
        return 2;
    }
    Options o;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--mode")
            o.mode = std::atoi(next());
        else if (a == "--busy")
            o.busy = std::atoi(next());
        else if (a == "--hold")
            o.hold = true;
        else if (a == "--stall")
            o.stall = true;
        else if (a == "--die-after")
            o.dieAfter = std::atol(next());
        else if (a == "--close-after")
            o.closeAfter = std::atol(next());
        else if (a == "--spray")
            std::sscanf(next(), "%u,%lu", &o.sprayChannel, &o.sprayBytes);
        else if (a == "--impair")
            std::sscanf(next(), "%u,%u,%u,%u", &o.impair[0], &o.impair[1], &o.impair[2], &o.impair[3]);
    }
    P2PS_Initialize2(0);
    RCH_Initialize();
    int listener = P2PD_Listen(argv[1]);
    if (listener < 0) {
        std::fprintf(stderr, "listen failed: %d\n", listener);
        return 1;
    }
    P2PD_Set_Mode(listener, o.mode);
    P2PD_Set_Busy(listener, o.busy);
    P2PD_Set_Hold(listener, o.hold ? 1 : 0);
    if (FILE* f = std::fopen(argv[2], "w"))
        std::fclose(f);
    for (;;) {
        int sid = P2PD_Accept(listener, 0);
        if (sid >= 0)
            std::thread(serve, sid, o).detach();
    }
}
