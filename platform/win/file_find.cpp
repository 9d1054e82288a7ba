#include "file_find.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>

#include "native_path.h"

namespace win {

bool FindFiles(std::wstring_view pattern, std::vector<FindData>* entries)
{
    std::string path = NativePath(pattern);
    size_t slash = path.rfind('/');
    const bool bare = slash == std::string::npos;
    const std::string folder = bare ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    const std::string match = bare ? path : path.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (fnmatch(match.c_str(), e->d_name, FNM_CASEFOLD) == 0)
            names.push_back(e->d_name);
    }
    closedir(dir);
    if (names.empty())
        return false;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string full = folder;
        full.append("/").append(name);
        struct stat st;
        FindData data;
        data.name = WidePath(name);
        if (lstat(full.c_str(), &st) == 0)
            data.isLink = S_ISLNK(st.st_mode);
        if (stat(full.c_str(), &st) == 0)
            data.isDirectory = S_ISDIR(st.st_mode);
        entries->push_back(std::move(data));
    }
    return true;
}

bool PathExists(std::wstring_view path)
{
    struct stat st;
    return stat(NativePath(path).c_str(), &st) == 0;
}

}  // namespace win
