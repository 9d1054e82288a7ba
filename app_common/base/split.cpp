#include "split.h"

std::vector<std::wstring> SplitText(std::wstring_view text, std::wstring_view delimiter)
{
    std::vector<std::wstring> pieces;
    if (delimiter.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    size_t start = 0;
    for (size_t at; (at = text.find(delimiter, start)) != std::wstring_view::npos; start = at + delimiter.size())
        pieces.emplace_back(text.substr(start, at - start));
    pieces.emplace_back(text.substr(start));
    return pieces;
}

void SplitWideString(const CWideString& text, const CWideString& delimiter, std::vector<CWideString>* out)
{
    SplitString(text, delimiter, out);
}

void SplitAtFirst(const CWideString& text, const CWideString& delimiter, CWideString* before, CWideString* after)
{
    const std::wstring& t = text.str();
    size_t at = delimiter.IsNotEmpty() ? t.find(delimiter.str()) : std::wstring::npos;
    if (at == std::wstring::npos) {
        *before = text;
        return;
    }
    *before = CWideString(t.substr(0, at));
    *after = CWideString(t.substr(at + delimiter.str().size()));
}
