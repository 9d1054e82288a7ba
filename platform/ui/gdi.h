// GDI over our own pixel storage: bitmaps, pens, brushes, fonts and device contexts, with the MSIMG32
// copies and DrawDib's stretched draw. Row copies, fills and smooth scaling work on whole rows
// (pixel_copy.h); Qt draws text and lines.
#pragma once

#include <QFont>
#include <memory>

#include "afx_types.h"
#include "surface.h"

class CWnd;
class CDC;

class CGdiObject {
public:
    virtual ~CGdiObject() = default;
};

class CBitmap : public CGdiObject {
public:
    BOOL LoadBitmap(UINT resourceId);
    BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
    // A device bitmap; bits (may be null) are rows from the top with bytes per row rounded to 2 bytes
    // as GetBitmapBits delivers them.
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
    BOOL Attach(HBITMAP bitmap);
    BOOL DeleteObject();
    HBITMAP GetSafeHandle() const;
    operator HBITMAP() const { return GetSafeHandle(); }
    int GetBitmap(BITMAP* info) const;
    DWORD GetBitmapBits(DWORD count, void* bits) const;
    DWORD SetBitmapBits(DWORD count, const void* bits);
    static CBitmap* FromHandle(HBITMAP bitmap);

    std::shared_ptr<ui::BitmapData> Data() const { return data_; }

private:
    std::shared_ptr<ui::BitmapData> data_;
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    BOOL CreatePen(int style, int width, COLORREF colour);
    BOOL DeleteObject();
    int style = PS_SOLID;
    int width = 1;
    COLORREF colour = 0;
    bool created = false;
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF c) { CreateSolidBrush(c); }
    BOOL CreateSolidBrush(COLORREF c);
    BOOL DeleteObject();
    COLORREF colour = 0;
    bool created = false;
    void* GetSafeHandle() const { return created ? const_cast<CBrush*>(this) : nullptr; }
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONT* font);
    // Point size in tenths, as the class library takes it.
    BOOL CreatePointFont(int pointSizeTenths, const wchar_t* face);
    BOOL DeleteObject();
    int GetLogFont(LOGFONT* out) const;
    HFONT GetSafeHandle() const { return created_ ? reinterpret_cast<HFONT>(const_cast<CFont*>(this)) : nullptr; }
    static CFont* FromHandle(HFONT font) { return reinterpret_cast<CFont*>(font); }
    QFont ToQFont() const;

private:
    LOGFONT log_{};
    bool created_ = false;
};

namespace ui {
struct Area;
struct DcState;
// The font every window and DC starts with: the dialog font of the templates.
QFont DefaultFont();
}

class CDC {
public:
    CDC();
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    BOOL CreateCompatibleDC(CDC* reference);
    BOOL DeleteDC();
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    // The CDC of a handle; DCs made by the layer for owner drawing get a wrapper of their own.
    static CDC* FromHandle(HDC dc);

    CBitmap* SelectObject(CBitmap* bitmap);
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CFont* SelectObject(CFont* font);
    CBitmap* GetCurrentBitmap() const;

    COLORREF SetTextColor(COLORREF c);
    COLORREF GetTextColor() const;
    COLORREF SetBkColor(COLORREF c);
    COLORREF GetBkColor() const;
    int SetBkMode(int mode);
    int GetBkMode() const;

    void FillSolidRect(const RECT& r, COLORREF c);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF c);
    void FillRect(const RECT& r, CBrush* brush);
    COLORREF GetPixel(int x, int y) const;
    COLORREF SetPixel(int x, int y, COLORREF c);

    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop);
    BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop);
    // Pixels of the exact key colour in the source leave the destination untouched.
    BOOL TransparentBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, UINT key);
    // Constant alpha only; a rectangle outside the source or a negative size fails the whole call.
    BOOL AlphaBlend(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, BLENDFUNCTION blend);

    int DrawText(const CString& text, RECT* rect, UINT format);
    int DrawText(const wchar_t* text, int count, RECT* rect, UINT format);
    CSize GetTextExtent(const CString& text) const;
    BOOL GetTextExtentPoint32(const wchar_t* text, int count, SIZE* size) const;

    CPoint MoveTo(int x, int y);
    BOOL LineTo(int x, int y);
    BOOL Polyline(const POINT* points, int count);
    void DrawFocusRect(const RECT* rect);
    // The 3-D edges of the system look (EDGE_ / BDR_ lines on the BF_ sides); BF_ADJUST leaves the rectangle
    // inside them.
    void DrawEdge(RECT* rect, UINT edge, UINT flags);
    // An icon at its own size; its key-coloured pixels leave the DC untouched.
    BOOL DrawIcon(int x, int y, HICON icon);
    BOOL DrawIcon(POINT at, HICON icon) { return DrawIcon(at.x, at.y, icon); }

    // The storage the DC draws into (selected bitmap or window surface); null when there is none.
    std::shared_ptr<ui::BitmapData> Target() const;
    // After drawing straight into Target(): a window DC's window shows the new pixels.
    void Changed() const;

protected:
    // Window DCs of CClientDC and CPaintDC.
    void AttachWindow(CWnd* wnd);
    HDC m_hDC = nullptr;

private:
    void FillArea(const ui::Area& area, COLORREF c);
    std::unique_ptr<ui::DcState> state_;
};

class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd) { AttachWindow(wnd); }
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd) { AttachWindow(wnd); }
};

// A DIB section: bits (may be null) receives the pixel pointer. usage DIB_RGB_COLORS; 24 or 32 bits.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset);
// Writes DIB rows (their order from the header's height sign) into a bitmap; returns the lines copied.
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
BOOL DeleteObject(HBITMAP bitmap);

namespace ui {
// Icon resources are files "icon<id>.bmp" beside the bitmaps, magenta marking what is left out; each is
// loaded once and lives as long as the program. Null when there is none.
HICON LoadIconResource(UINT id);
}
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

COLORREF GetSysColor(int index);
int GetSystemMetrics(int index);

HDRAWDIB DrawDibOpen();
BOOL DrawDibClose(HDRAWDIB dd);
// Stretches a 24- or 32-bit DIB (rows from the bottom when its height is positive) smoothly into the DC;
// a YUV 4:2:0 DIB ('I420': three tight planes, top-down) is converted on its way, and drawn whole.
BOOL DrawDibDraw(HDRAWDIB dd, HDC dc, int x, int y, int w, int h, const BITMAPINFOHEADER* header, const void* bits,
                 int sx, int sy, int sw, int sh, UINT flags);
