#pragma once
// A P2P session inside the test process: this process registers as the device and connects to itself,
// so the transport runs over the real P2P stand-in with the simulated camera's side in reach.
#include "p2p_device.h"
#include "p2p_session.h"

#include "temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace mediatest {

class P2PPair {
public:
    void Open(const char* uid)
    {
        setenv("P2P_REGISTRY_DIR", dir_.path().c_str(), 1);
        ASSERT_EQ(P2PS_Initialize2(0), 0);
        open_ = true;
        listener_ = P2PD_Listen(uid);
        ASSERT_GE(listener_, 0);
        std::thread accept([&] { deviceSid = P2PD_Accept(listener_, 10000); });
        clientSid = P2PS_Get_SessionID();
        const int32_t connected = P2PS_Connect_ByUID_Parallel(uid, clientSid);
        accept.join();
        ASSERT_GE(connected, 0);
        ASSERT_GE(deviceSid, 0);
    }
    ~P2PPair()
    {
        if (!open_)
            return;
        P2PS_Session_Close(clientSid);
        P2PS_Session_Close(deviceSid);
        P2PD_Close(listener_);
        P2PS_DeInitialize();
    }

    int32_t deviceSid = -1;
    int32_t clientSid = -1;

private:
    suite::TempDir dir_;
    int32_t listener_ = -1;
    bool open_ = false;
};

}  // namespace mediatest
