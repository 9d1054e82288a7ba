#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "string_lists.h"

// Text files of the suite: written as UTF-16LE with CR LF line ends (a whole file starts with FF FE,
// appended lines get no mark); read back in UTF-16 of either order with or without a mark, UTF-8 with a
// mark, or narrow text in the thread code page.

// The whole file in a new zero-terminated buffer (*data, to be freed with delete[]): 0, or -1 when the
// path is empty or the file cannot be read.
int32_t ReadFileBytes(std::wstring_view path, char** data, int32_t* size);

// Replaces the file with the bytes atomically (written beside it, then renamed over it), so a reader or
// a crash never leaves half a file: 0, or -1 when it cannot be written.
int32_t WriteFileBytes(std::wstring_view path, std::string_view bytes);

// Decoding and line splitting of a text file's bytes.
std::wstring DecodeText(const uint8_t* bytes, size_t size);
std::vector<std::wstring> SplitLines(std::wstring_view text);

// The lines of a text file; nothing when it cannot be read.
std::optional<std::vector<std::wstring>> ReadTextLines(std::wstring_view path);
// A whole file (append false) is replaced atomically; appended lines go to the end of the file.
int32_t WriteTextLines(std::wstring_view path, const std::vector<std::wstring_view>& lines, bool append);

// The same for any string type the callers keep their lines in (the class library's string, ...).
// 0, or -1 when the file cannot be read; the lines are appended.
template <typename S>
int32_t ReadTextFileLines(std::wstring_view path, std::vector<S>* lines)
{
    return AppendTexts(ReadTextLines(path), lines);
}

// Views of the caller's lines. Copy-initialised one by one: a string type with more than one way to
// become a view (the class library's string) would make a direct conversion ambiguous.
template <typename S>
std::vector<std::wstring_view> TextViews(const std::vector<S>& lines)
{
    std::vector<std::wstring_view> views;
    for (const S& line : lines) {
        std::wstring_view view = line;
        views.push_back(view);
    }
    return views;
}

template <typename S>
int32_t WriteTextFileLines(std::wstring_view path, const std::vector<S>& lines)
{
    return WriteTextLines(path, TextViews(lines), false);
}

template <typename S>
int32_t AppendTextFileLines(std::wstring_view path, const std::vector<S>& lines)
{
    return WriteTextLines(path, TextViews(lines), true);
}
