#include "afx_types.h"

#include <cstdarg>
#include <cwchar>

#include "resources.h"

void CString::Format(const wchar_t* format, ...)
{
    wchar_t buffer[4096];
    va_list args;
    va_start(args, format);
    int n = std::vswprintf(buffer, 4096, format, args);
    va_end(args);
    // vswprintf reports -1 when the text does not fit; keep what it wrote (it is terminated).
    buffer[4095] = L'\0';
    assign(n >= 0 ? std::wstring(buffer, static_cast<size_t>(n)) : std::wstring(buffer));
}

BOOL CString::LoadString(UINT id)
{
    const wchar_t* text = ui::FindString(id);
    assign(text ? text : L"");
    return text != nullptr;
}
