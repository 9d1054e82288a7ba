#include "native_path.h"

#include "code_page.h"

namespace win {

std::string NativePath(std::wstring_view path)
{
    std::wstring slashed(path);
    for (wchar_t& c : slashed)
        if (c == L'\\')
            c = L'/';
    return WideToNarrow(slashed, "UTF-8");
}

std::wstring WidePath(std::string_view path) { return NarrowToWide(path, "UTF-8"); }

}  // namespace win
