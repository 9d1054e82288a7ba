#pragma once
// Helpers of the two pages' layouts.
#include "gdi.h"
#include "window.h"

// A control's rectangle in its parent's client coordinates.
inline CRect RectOf(const CWnd& control)
{
    CRect r;
    control.GetWindowRect(&r);
    return r;
}

// The width of "W" in the page's font: the unit of the pages' layouts.
inline int LetterWidth(CWnd* page)
{
    CClientDC dc(page);
    CFont* old = dc.SelectObject(page->GetFont());
    const int width = dc.GetTextExtent(CString(L"W")).cx;
    dc.SelectObject(old);
    return width;
}
