#include "debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "code_page.h"

namespace win {

void OutputDebugString(const wchar_t* text)
{
    if (!text || !std::getenv("SUITE_DEBUG_OUTPUT"))
        return;
    std::string utf8 = WideToNarrow(text, "UTF-8");
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}

void OutputDebugStringA(const char* text)
{
    if (text)
        OutputDebugString(NarrowToWide(text).c_str());
}

}  // namespace win
