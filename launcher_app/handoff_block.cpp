#include "handoff_block.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "code_page.h"

namespace handoff {
namespace {

// A control character would cut the text where the program reads it (a zero) or reach its headers and
// logs (a line break): such a text is not handed over at all.
bool HasControlCharacter(const std::wstring& text)
{
    return std::any_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

// The narrow form of a text when it fits its area, holds no control character and converts back to
// the same text.
std::optional<std::string> Narrow(const CWideString& text)
{
    if (HasControlCharacter(text.str()))
        return std::nullopt;
    std::string narrow = win::WideToNarrow(text.str());
    if (narrow.size() + 1 > kTextArea || win::NarrowToWide(narrow) != text.str())
        return std::nullopt;
    return narrow;
}

void PutInt(uint8_t* block, size_t at, int32_t value) { std::memcpy(block + at, &value, 4); }

void PutText(uint8_t* block, size_t countAt, size_t textAt, const std::string& text)
{
    PutInt(block, countAt, int32_t(text.size() + 1));
    std::memcpy(block + textAt, text.data(), text.size());
}

}  // namespace

std::string BlockName()
{
    const char* name = std::getenv("SUITE_HANDOFF_BLOCK");
    return name && *name ? name : kName;
}

bool Write(uint8_t* block, const Values& values)
{
    std::memset(block, 0, kSize);
    const std::optional<std::string> token = Narrow(values.token), cameraId = Narrow(values.cameraId);
    if (!token || !cameraId)
        return false;
    PutText(block, kTokenCount, kToken, *token);
    PutInt(block, kExpiresIn, values.expiresIn);
    PutText(block, kCameraIdCount, kCameraId, *cameraId);
    PutInt(block, kWidth, values.width);
    PutInt(block, kHeight, values.height);
    __atomic_store_n(block + kRunning, uint8_t(1), __ATOMIC_RELEASE);
    return true;
}

bool IsRunning(const uint8_t* block) { return __atomic_load_n(block + kRunning, __ATOMIC_ACQUIRE) == 1; }

void ClearAfterRun(uint8_t* block)
{
    __atomic_store_n(block + kRunning, uint8_t(0), __ATOMIC_RELEASE);
    std::memset(block + kTokenCount, 0, kExpiresIn - kTokenCount);
    std::memset(block + kCameraIdCount, 0, kWidth - kCameraIdCount);
}

}  // namespace handoff
