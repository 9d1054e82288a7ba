#include "resources.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace ui {
namespace {

std::mutex g_lock;

struct ResourceSet {
    std::map<UINT, std::wstring> strings;
    std::map<UINT, DialogTemplate> templates;
};
// The common set under the empty name, each program's under its own.
std::map<std::wstring, ResourceSet>& Sets()
{
    static std::map<std::wstring, ResourceSet> sets;
    return sets;
}
std::wstring& Selected()
{
    static std::wstring program;
    return program;
}

// The entry for id in the table of one set: the selected program's, the common one, or without a
// selected program the only program set that has it.
template <typename T>
const T* Find(std::map<UINT, T> ResourceSet::*table, UINT id)
{
    auto in = [&](const std::wstring& name) -> const T* {
        auto set = Sets().find(name);
        if (set == Sets().end())
            return nullptr;
        auto it = (set->second.*table).find(id);
        return it == (set->second.*table).end() ? nullptr : &it->second;
    };
    if (!Selected().empty()) {
        if (const T* found = in(Selected()))
            return found;
        return in(L"");
    }
    if (const T* found = in(L""))
        return found;
    const T* only = nullptr;
    for (auto& [name, set] : Sets()) {
        const T* found = name.empty() ? nullptr : in(name);
        if (found && only)
            return nullptr;  // two programs have it: none is meant
        if (found)
            only = found;
    }
    return only;
}
std::string& Folder()
{
    static std::string folder;
    return folder;
}

std::string DefaultFolder()
{
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto beside = exe.parent_path() / "res";
        if (std::filesystem::is_directory(beside, error))
            return beside.string();
    }
    return UI_GENERATED_RESOURCE_DIR;
}

}  // namespace

void SelectProgram(const std::wstring& program)
{
    std::lock_guard<std::mutex> hold(g_lock);
    Selected() = program;
}

void RegisterStrings(const std::vector<StringEntry>& table) { RegisterStrings(L"", table); }

void RegisterStrings(const std::wstring& program, const std::vector<StringEntry>& table)
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (const auto& entry : table)
        Sets()[program].strings[entry.id] = entry.text;
}

const wchar_t* FindString(UINT id)
{
    std::lock_guard<std::mutex> hold(g_lock);
    const std::wstring* text = Find(&ResourceSet::strings, id);
    return text ? text->c_str() : nullptr;
}

void SetResourceFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(g_lock);
    Folder() = folder;
}

std::string BitmapPath(UINT id)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (Folder().empty())
        Folder() = DefaultFolder();
    return Folder() + "/bitmap" + std::to_string(id) + ".bmp";
}

void RegisterDialogTemplate(const DialogTemplate& dialog) { RegisterDialogTemplate(L"", dialog); }

void RegisterDialogTemplate(const std::wstring& program, const DialogTemplate& dialog)
{
    std::lock_guard<std::mutex> hold(g_lock);
    Sets()[program].templates[dialog.id] = dialog;
}

const DialogTemplate* FindDialogTemplate(UINT id)
{
    std::lock_guard<std::mutex> hold(g_lock);
    return Find(&ResourceSet::templates, id);
}

}  // namespace ui
