#include "range_edit.h"

#include <algorithm>
#include <cwchar>

namespace {

// The number a text stands for: leading white space, an optional sign, digits; 0 without digits.
// Far too long numbers saturate instead of wrapping.
int64_t ReadNumber(const CString& text)
{
    long long value = std::wcstoll(text.c_str(), nullptr, 10);
    return std::clamp<long long>(value, INT64_MIN / 2, INT64_MAX / 2);
}

}  // namespace

BEGIN_MESSAGE_MAP(CRangeEdit, COrgEdit)
ON_CONTROL_REFLECT(EN_CHANGE, &CRangeEdit::OnChange)
END_MESSAGE_MAP()

void CRangeEdit::SetValue(int32_t value)
{
    CString text;
    text.Format(L"%d", value);
    SetWindowText(text);
}

int32_t CRangeEdit::GetValue()
{
    CString text;
    GetWindowText(text);
    int64_t value = ReadNumber(text);
    if (value < m_range.min)
        return m_range.min;
    if (value > m_range.max)
        return m_range.max;
    return static_cast<int32_t>(value);
}

void CRangeEdit::Rewrite(int32_t value)
{
    m_bBusy = 1;
    int start = 0, end = 0;
    GetSel(start, end);
    CString text;
    text.Format(L"%d", value);
    SetWindowText(text);
    SetSel(start, end);
    SendMessage(EM_SCROLLCARET, 0, 0);
    m_bBusy = 0;
}

void CRangeEdit::PostChecked()
{
    if (CWnd* parent = GetParent())
        parent->PostMessage(kChecked, reinterpret_cast<WPARAM>(this), 0);
}

void CRangeEdit::OnKillFocus(CWnd* newWnd)
{
    COrgEdit::OnKillFocus(newWnd);
    if (m_bBusy)
        return;
    CString text;
    GetWindowText(text);
    int64_t value = ReadNumber(text);
    if (text.IsEmpty() || value < m_range.min || value > m_range.max)
        Rewrite(!text.IsEmpty() && value > m_range.max ? m_range.max : m_range.min);
    PostChecked();
}

void CRangeEdit::OnChange()
{
    if (m_bBusy)
        return;
    CString text;
    GetWindowText(text);
    int64_t value = ReadNumber(text);
    // While typing only an emptied field and a number above the maximum are corrected; a number below the
    // minimum may still be on its way to a valid one and waits for the focus to leave.
    if (text.IsEmpty())
        Rewrite(m_range.min);
    else if (value > m_range.max)
        Rewrite(m_range.max);
    PostChecked();
}
