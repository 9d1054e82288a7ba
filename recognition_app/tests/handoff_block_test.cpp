/*
 * Checks that CopyHandoffBlock reads a named shared-memory block into a HandoffBlock at fixed
 * offsets and that ClearRunningByte zeroes byte 276; a short or absent block leaves the copy's
 * preset size and the block itself untouched.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "handoff_block.h"
#include "shared_memory.h"

namespace {

// The process id keeps two copies of the suite, run at once, off each other's blocks.
std::string Name(const char* what) { return std::string("SEELAR_BLOCK_") + what + "_" + std::to_string(getpid()); }

}  // namespace

TEST(HandoffBlock, TextsStayInsideTheirAreasAndTheRunningByteIsCleared)
{
    auto block = win::SharedMemory::Create(Name("full"), 280);
    uint8_t* p = block->data();
    std::memset(p + 4, 'T', 128);  // no terminator inside the token's area
    std::memcpy(p + 140, "CAM1", 5);
    p[132] = 0x10;
    // Little-endian: 0x20 + 0x03 × 256 = 800; likewise 0x58 + 0x02 × 256 = 600 below.
    p[268] = 0x20, p[269] = 0x03;  // 800
    p[272] = 0x58, p[273] = 0x02;  // 600
    p[276] = 1;
    HandoffBlock copy;
    copy.SetSize(160, 240);
    ASSERT_TRUE(CopyHandoffBlock(Name("full"), &copy));
    EXPECT_EQ(copy.AccessToken(), std::string(128, 'T'));
    EXPECT_EQ(copy.CameraId(), "CAM1");
    EXPECT_EQ(copy.Lifetime(), 16);
    EXPECT_EQ(copy.Width(), 800);
    EXPECT_EQ(copy.Height(), 600);
    ClearRunningByte(Name("full"));
    EXPECT_EQ(p[276], 0);
}

TEST(HandoffBlock, AMissingOrShortBlockIsNeitherCopiedNorWritten)
{
    // Holds the running byte at 276 yet falls short of the 280 bytes that copy.
    auto block = win::SharedMemory::Create(Name("short"), 277);
    block->data()[276] = 1;
    block->data()[268] = 1;
    for (const std::string& name : {Name("short"), Name("missing")}) {
        HandoffBlock copy;
        copy.SetSize(160, 240);
        EXPECT_FALSE(CopyHandoffBlock(name, &copy));
        EXPECT_EQ(copy.Width(), 160);
        EXPECT_EQ(copy.Height(), 240);
        ClearRunningByte(name);
    }
    EXPECT_EQ(block->data()[276], 1);
}
