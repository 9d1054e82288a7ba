// The class library's value types: CString, CRect, CPoint, CSize.
#pragma once

#include <string>

#include "win_types.h"

class CString : public std::wstring {
public:
    CString() = default;
    CString(const wchar_t* text) : std::wstring(text ? text : L"") {}
    CString(std::wstring text) : std::wstring(std::move(text)) {}

    // Formats like swprintf (the Windows %s means %ls here); the result is cut at 4096 characters.
    void Format(const wchar_t* format, ...);
    // Replaces the text with string table entry id; FALSE (and an empty text) when there is none.
    BOOL LoadString(UINT id);

    int GetLength() const { return static_cast<int>(size()); }
    BOOL IsEmpty() const { return empty(); }
    void Empty() { clear(); }
    operator const wchar_t*() const { return c_str(); }
    CString Left(int count) const { return CString(substr(0, static_cast<size_t>(count))); }
    CString Mid(int first) const { return CString(first < GetLength() ? substr(static_cast<size_t>(first)) : L""); }
};

struct CPoint : POINT {
    CPoint() : POINT{0, 0} {}
    CPoint(int x0, int y0) : POINT{x0, y0} {}
};

struct CSize : SIZE {
    CSize() : SIZE{0, 0} {}
    CSize(int w, int h) : SIZE{w, h} {}
};

struct CRect : RECT {
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CPoint TopLeft() const { return CPoint(left, top); }
    BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
    void DeflateRect(int dx, int dy)
    {
        left += dx;
        top += dy;
        right -= dx;
        bottom -= dy;
    }
    void OffsetRect(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool operator==(const CRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};
