#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "wide_string.h"

// The pieces between occurrences of the delimiter, left to right, and always the rest after the last
// one (empty when the text ends with the delimiter). An empty delimiter gives the whole text.
std::vector<std::wstring> SplitText(std::wstring_view text, std::wstring_view delimiter);

void SplitWideString(const CWideString& text, const CWideString& delimiter, std::vector<CWideString>* out);

// Delimiter found: before and after its first occurrence. Not found: before = the whole text, after
// is left as it is.
void SplitAtFirst(const CWideString& text, const CWideString& delimiter, CWideString* before, CWideString* after);

// The same rule for the class library's string (or any string type made from std::wstring).
template <typename S>
void SplitString(const S& text, std::wstring_view delimiter, std::vector<S>* out)
{
    for (std::wstring& piece : SplitText(text, delimiter))
        out->emplace_back(std::move(piece));
}
