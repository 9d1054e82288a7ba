#pragma once
#include <optional>
#include <string>
#include <vector>

// Appends a list of texts to the caller's list in the caller's string type (the class library's string,
// CWideString, ...): 0, or -1 when there is no list (the read or listing failed).
template <typename S>
int32_t AppendTexts(std::optional<std::vector<std::wstring>> texts, std::vector<S>* out)
{
    if (!texts)
        return -1;
    for (std::wstring& text : *texts)
        out->emplace_back(std::move(text));
    return 0;
}
