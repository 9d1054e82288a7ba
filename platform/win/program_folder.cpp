#include "program_folder.h"

#include <unistd.h>

#include <climits>

#include "native_path.h"

namespace win {

std::wstring ModuleFileName()
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (n <= 0 || size_t(n) >= sizeof(buffer))
        return L"";
    return WidePath(std::string_view(buffer, size_t(n)));
}

std::wstring ProgramFolder()
{
    std::wstring file = ModuleFileName();
    size_t slash = file.rfind(L'/');
    if (slash == std::wstring::npos)
        return L"";
    return slash == 0 ? L"/" : file.substr(0, slash);
}

bool SetCurrentDirectory(std::wstring_view folder) { return chdir(NativePath(folder).c_str()) == 0; }

}  // namespace win
