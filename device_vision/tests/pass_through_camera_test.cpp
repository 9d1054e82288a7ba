// The pass-through exports over the real camera link library against camera_sim: connecting through the
// handle and the fast download with its refusals.
#include "camera_sim_process.h"
#include "child_process.h"
#include "pass_through.h"
#include "tavikw_api.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using camera_sim::Bytes;

class PassThroughCamera : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(TavikW_LocalInitialize(), 1);
        handle = TavikW_CreateHandle();
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override
    {
        TavikW_DeleteHandle(handle);
        EXPECT_EQ(TavikW_LocalFinalize(), 1);
    }
    TavikW_Result connect()
    {
        return TavikW_LocalConnect(handle, cam.options().address.c_str(), cam.options().password.c_str());
    }

    camera_sim::Process cam;
    TavikW_Handle* handle = nullptr;
};

TEST_F(PassThroughCamera, FastDownloadInThreePartsAndItsRefusals)
{
    ASSERT_EQ(connect(), 1);
    int32_t supported = -1;
    ASSERT_EQ(TavikW_IsSupportDownloadFileFast(handle, &supported), 1);
    EXPECT_EQ(supported, 1);

    Bytes content(2500);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>(i * 31 + 7);
    cam.control().putFile(3, "face.jpg", content);
    cam.control().setFilePartSize(1000);  // three parts
    int32_t size = 0;
    void* buffer = nullptr;
    ASSERT_EQ(TavikW_DownloadFileFast(handle, 3, "face.jpg", 8, &size, &buffer), 1);
    ASSERT_EQ(size, 2500);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size), content);
    EXPECT_EQ(TavikW_FreeFileBuffer(handle, buffer), 1);

    // No such file: the camera's -11, the camera link's 7, here 50.
    EXPECT_EQ(TavikW_DownloadFileFast(handle, 3, "none.jpg", 8, &size, &buffer), 50);
    // Not ready: the camera's -13, the camera link's 3, here 61.
    cam.control().setReplyData(0x10059,
                               {0x02,                     // result
                                0x00, 0x00, 0x00, 0x00,   // total
                                0x00,                     // sequence
                                0x00, 0x00,               // parts
                                0xFF, 0xFF, 0xFF, 0xF3},  // device result -13
                               1);
    EXPECT_EQ(TavikW_DownloadFileFast(handle, 3, "face.jpg", 8, &size, &buffer), 61);

    // A part that never comes ends with the (here shortened) time-out instead of holding the camera.
    tavikw::SetFastDownloadTimeout(300);
    cam.control().dropFilePart(2);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(TavikW_DownloadFileFast(handle, 3, "face.jpg", 8, &size, &buffer), 6);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);  // half the 60 s it takes unshortened
    tavikw::SetFastDownloadTimeout(60000);
    char version[128];
    EXPECT_EQ(TavikW_GetCameraVersion(handle, version), 1);  // the camera is free again
    EXPECT_STREQ(version, "V.04.04.04.07");

    EXPECT_EQ(TavikW_LocalDisconnect(handle), 1);
    EXPECT_TRUE(suite::WaitFor([&] { return cam.control().connectionCount() == 0; }));
    EXPECT_EQ(TavikW_GetCameraVersion(handle, version), 8);  // the handle has no camera any more
}

TEST_F(PassThroughCamera, RefusedConnectLeavesNoSession)
{
    EXPECT_EQ(TavikW_LocalConnect(handle, cam.options().address.c_str(), "wrong-password"), 8);
    EXPECT_TRUE(suite::WaitFor([&] { return cam.control().connectionCount() == 0; }));
    char version[128];
    EXPECT_EQ(TavikW_GetCameraVersion(handle, version), 8);
    ASSERT_EQ(connect(), 1);  // and the camera can be reached right after
    EXPECT_EQ(cam.control().connectionCount(), 1);
}

}  // namespace
