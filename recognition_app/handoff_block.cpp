/*
 * Reads fields out of a fixed-size copy of a named shared memory block: little-endian int32 values
 * and text bounded by kTextArea. CopyHandoffBlock takes the snapshot, SetSize edits only that
 * copy, and ClearRunningByte writes a zero into the live block.
 */
#include "handoff_block.h"

#include <cstring>

#include "shared_memory.h"

std::string HandoffBlock::Text(size_t offset) const
{
    const char* text = reinterpret_cast<const char*>(bytes + offset);
    // strnlen stops at kTextArea, so text with no terminating zero still ends there.
    return std::string(text, strnlen(text, kTextArea));
}

int32_t HandoffBlock::Int(size_t offset) const
{
    const uint8_t* p = bytes + offset;
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void HandoffBlock::SetSize(int32_t width, int32_t height)
{
    for (int i = 0; i < 4; ++i) {
        bytes[kWidthOffset + i] = uint8_t(uint32_t(width) >> (8 * i));
        bytes[kHeightOffset + i] = uint8_t(uint32_t(height) >> (8 * i));
    }
}

bool CopyHandoffBlock(const std::string& name, HandoffBlock* copy)
{
    std::unique_ptr<win::SharedMemory> block = win::SharedMemory::Open(name);
    // A missing or short block returns false and leaves copy untouched.
    if (block == nullptr || block->size() < HandoffBlock::kSize)
        return false;
    std::memcpy(copy->bytes, block->data(), HandoffBlock::kSize);
    return true;
}

void ClearRunningByte(const std::string& name)
{
    std::unique_ptr<win::SharedMemory> block = win::SharedMemory::Open(name);
    if (block != nullptr && block->size() >= HandoffBlock::kSize)
        block->data()[HandoffBlock::kRunningOffset] = 0;
}
