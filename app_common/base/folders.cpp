#include "folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include "file_find.h"
#include "native_path.h"
#include "program_folder.h"

namespace {

std::wstring Join(std::wstring_view folder, std::wstring_view name)
{
    return std::wstring(folder) + L"\\" + std::wstring(name);
}

bool IsDotEntry(const std::wstring& name) { return name == L"." || name == L".."; }

}  // namespace

std::optional<std::vector<std::wstring>> ListNames(std::wstring_view pattern, bool folders)
{
    std::vector<win::FindData> entries;
    if (!win::FindFiles(pattern, &entries))
        return std::nullopt;
    std::vector<std::wstring> names;
    for (const win::FindData& e : entries)
        if (e.isDirectory == folders && !IsDotEntry(e.name))
            names.push_back(e.name);
    return names;
}

void CreateFolderTree(std::wstring_view path)
{
    std::string native = win::NativePath(path);
    std::vector<std::string> missing;
    struct stat st;
    // Walk up until a folder exists; every step is shorter, so the walk ends at the root at the latest.
    while (!native.empty() && stat(native.c_str(), &st) != 0) {
        missing.push_back(native);
        while (native.size() > 1 && native.back() == '/')
            native.pop_back();
        size_t slash = native.rfind('/');
        if (slash == std::string::npos)
            break;
        native = native.substr(0, slash == 0 ? 1 : slash);
        if (native == missing.back())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        mkdir(it->c_str(), 0777);
}

void DeleteFilesInFolder(std::wstring_view folder)
{
    for (const std::wstring& name : ListNames(Join(folder, L"*"), false).value_or(std::vector<std::wstring>{}))
        unlink(win::NativePath(Join(folder, name)).c_str());
}

void DeleteFolderTree(std::wstring_view folder)
{
    const std::string native = win::NativePath(folder);
    struct stat st;
    if (lstat(native.c_str(), &st) != 0)
        return;
    if (S_ISLNK(st.st_mode)) {
        unlink(native.c_str());
        return;
    }
    if (!S_ISDIR(st.st_mode))
        return;
    std::vector<win::FindData> entries;
    win::FindFiles(Join(folder, L"*"), &entries);
    for (const win::FindData& e : entries) {
        if (IsDotEntry(e.name))
            continue;
        if (e.isLink)
            unlink(win::NativePath(Join(folder, e.name)).c_str());
        else if (e.isDirectory)
            DeleteFolderTree(Join(folder, e.name));
    }
    DeleteFilesInFolder(folder);
    rmdir(native.c_str());
}

void SetCurrentDir(std::wstring_view folder)
{
    win::SetCurrentDirectory(folder.empty() ? win::ProgramFolder() : std::wstring(folder));
}
