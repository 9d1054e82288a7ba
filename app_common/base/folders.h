#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "string_lists.h"

// Folder helpers over paths as the programs write them (backslashes allowed).

// Names of the entries matching the pattern ("folder\*"): the folders (links to folders included,
// never "." or "..") or all the others; nothing when the pattern's folder cannot be listed.
std::optional<std::vector<std::wstring>> ListNames(std::wstring_view pattern, bool folders);

// 0, or -1 when nothing can be listed; the names are appended.
template <typename S>
int32_t ListFiles(std::wstring_view pattern, std::vector<S>* names)
{
    return AppendTexts(ListNames(pattern, false), names);
}

template <typename S>
int32_t ListFolders(std::wstring_view pattern, std::vector<S>* names)
{
    return AppendTexts(ListNames(pattern, true), names);
}

// Creates the folder and its missing parents, top down; stops at the root or the first parent that
// exists. Failures are not reported.
void CreateFolderTree(std::wstring_view path);
// Removes the files of the folder; subfolders stay.
void DeleteFilesInFolder(std::wstring_view folder);
// Removes the folder with everything in it. A symbolic link inside (or the folder itself being one) is
// removed as a link: what it points to is never touched. Failures are skipped, not reported.
void DeleteFolderTree(std::wstring_view folder);

// Makes the folder (empty: the program's own folder) the current directory.
void SetCurrentDir(std::wstring_view folder);
