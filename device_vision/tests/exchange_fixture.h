#pragma once
// A handle attached to a simulated camera in this process (see sim_link.h).
#include "sim_link.h"

#include <gtest/gtest.h>

namespace tavikw_test {

class Exchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle = TavikW_CreateHandle();
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(TavikW_AttachCamera(handle, camera), 1);
    }
    void TearDown() override
    {
        if (handle) {
            EXPECT_EQ(TavikW_DeleteHandle(handle), 1);
        }
    }

    // The packets sent since the last call, as bytes.
    std::vector<Bytes> takeSent()
    {
        std::vector<Bytes> out;
        for (const SentPacket& p : link.sent())
            out.push_back(p.bytes);
        link.clearSent();
        return out;
    }

    SimLink link;
    QLX_CameraHandle camera = link.addCamera();
    camera_sim::vision::Engine& cam = link.engine(camera);
    TavikW_Handle* handle = nullptr;
    uint8_t status = 0xAA;
};

}  // namespace tavikw_test
