// The handle's life and the version exports. A handle whose buffers cannot all be allocated is not
// made, and what was allocated for it is freed (the leak check of the sanitizer build sees to that).
#include "failing_allocation.h"
#include "vision_transport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(Handle, NotMadeWhenABufferIsMissing)
{
    for (int granted : {0, 1, 2}) {  // the handle, its send buffer, its receive buffer
        suite::FailingAllocations failing(granted);
        EXPECT_EQ(TavikW_CreateHandle(), nullptr) << granted;
    }
    TavikW_Handle* handle = TavikW_CreateHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->signature, tavikw::handleSignature);
    EXPECT_EQ(handle->camera, nullptr);
    EXPECT_EQ(handle->reserved, 0);
    EXPECT_EQ(handle->receivedLength, 0);
    EXPECT_EQ(TavikW_DeleteHandle(handle), 1);
}

TEST(Version, NumbersAndText)
{
    uint8_t major = 0, minor = 0, release = 9;
    EXPECT_EQ(TavikW_GetVersion(&major, &minor, nullptr), 2);
    ASSERT_EQ(TavikW_GetVersion(&major, &minor, &release), 1);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 4);
    EXPECT_EQ(release, 0);
    EXPECT_EQ(TavikW_GetVersionText(nullptr), 2);
    char block[256];
    std::memset(block, 0x55, sizeof block);
    ASSERT_EQ(TavikW_GetVersionText(block), 1);
    const std::string text =
        "[module]=Tavik-QLX SDK\n[ver]=1. 4. 0. 8994\n[platform]=Windows(32bit)\n[rom]=\n[img_order]=\n[custom_no]=0";
    EXPECT_EQ(std::string(block), text);
    for (size_t i = text.size(); i < sizeof block; ++i)
        ASSERT_EQ(block[i], 0) << i;
}
