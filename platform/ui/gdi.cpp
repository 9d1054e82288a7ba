/*
 * Carries out the drawing calls over in-memory pixel surfaces. A CBitmap holds shared BitmapData
 * storage, and a CDC holds a DcState with the selected pen, brush, font and bitmap and the text
 * and background settings. Each drawing call asks Target() for the surface: the window's surface
 * for a client or paint DC, else the selected bitmap's storage. It locks that surface's recursive
 * mutex, writes pixels, and calls Changed() so a window DC asks for a repaint. Handles are raw
 * addresses: an HBITMAP is its BitmapData and an HDC is its DcState, so either can be cast back.
 * CreateDIBSection parks its storage in a locked map until CBitmap::Attach claims it or
 * DeleteObject frees it.
 */
#include "gdi.h"

#include <QPainter>
#include <QFontMetrics>
#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "pixel_copy.h"
#include "resources.h"
#include "window.h"
#include "window_internal.h"

namespace ui {

// One DC's state; the HDC is this object's address, so FromHandle reads owner back from it.
// Selected pens, brushes, fonts and bitmaps are held by plain pointer, so the caller keeps them
// alive while they stay selected; the stock pen and brush stand in until something else is
// selected.
struct DcState {
    CDC* owner = nullptr;
    HWND window = nullptr;  // set for client and paint DCs
    CBitmap stockBitmap;
    // Points at stockBitmap for a memory DC from CreateCompatibleDC; stays null for a window DC,
    // which draws on the window surface instead.
    CBitmap* bitmap = nullptr;
    CPen stockPen{PS_SOLID, 1, 0};
    CPen* pen = &stockPen;
    CBrush stockBrush{RGB(255, 255, 255)};
    CBrush* brush = &stockBrush;
    // Null until a font is selected; qfont is what text measuring and drawing actually use.
    CFont* font = nullptr;
    QFont qfont = DefaultFont();
    COLORREF text = 0;
    COLORREF bk = RGB(255, 255, 255);
    // OPAQUE makes DrawText fill the text's bounding box with bk before drawing.
    int bkMode = OPAQUE;
    // The current position: MoveTo sets it, and LineTo draws from it and then moves it to the
    // line's end.
    POINT pos{0, 0};
};

// A 12-pixel CJK face without antialiasing; every DC starts with it, and CFont::ToQFont builds on
// it.
QFont DefaultFont()
{
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

namespace {

// Handles given out by CreateDIBSection until a CBitmap takes them over.
std::mutex g_handleLock;
// Keeps the storage of each handed-out DIB alive; entries leave on CBitmap::Attach or
// DeleteObject(HBITMAP). Guarded by g_handleLock.
std::map<HBITMAP, std::shared_ptr<BitmapData>> g_unattached;

// The same storage always gives the same handle, which is what lets SetDIBits and the map lookups
// turn a handle back into its storage.
HBITMAP HandleOf(const std::shared_ptr<BitmapData>& data) { return reinterpret_cast<HBITMAP>(data.get()); }

// A COLORREF holds red in its low byte, then green, then blue.
QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Locks one or two surfaces for a copy between them.
class Hold2 {
public:
    // The first lock is taken at once. For two distinct surfaces it is dropped again and both are
    // taken with std::lock, so two copies running in opposite directions cannot deadlock. A copy
    // within one surface locks it only once.
    Hold2(BitmapData& a, BitmapData& b) : a_(a.lock), b_(b.lock, std::defer_lock)
    {
        if (&a != &b) {
            a_.unlock();
            std::lock(a_, b_);
        }
    }

private:
    std::unique_lock<std::recursive_mutex> a_;
    std::unique_lock<std::recursive_mutex> b_;
};

// Little-endian reads, as the BMP format stores its fields.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const uint8_t* p)
{
    // The top byte is shifted as uint32_t, so it never shifts into the sign bit of an int.
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// Reads a 24- or 32-bit uncompressed BMP file into a device bitmap; null for anything else.
std::shared_ptr<BitmapData> ReadBmpFile(const std::string& path)
{
    // Read whole: every dialog loads its artwork at its start, and a byte-wise read was a noticeable part of
    // that in unoptimised builds.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opened at the end, so tellg gives the file size; a failed tellg of -1 is clamped to an empty
    // buffer, which the size check below then refuses.
    if (!in)
        return nullptr;
    std::vector<uint8_t> file(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size())))
        return nullptr;
    // 54 bytes is the 14-byte file header plus the 40-byte info header whose fields are read next.
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        return nullptr;
    // The pixel-data offset, width, height, bit count and compression fields of those headers.
    uint32_t offset = Read32(&file[10]);
    int32_t width = static_cast<int32_t>(Read32(&file[18]));
    int32_t height = static_cast<int32_t>(Read32(&file[22]));
    uint16_t bpp = Read16(&file[28]);
    uint32_t compression = Read32(&file[30]);
    // A negative height marks a top-down file; its absolute value is taken in 64 bits so the most
    // negative int cannot overflow.
    if (compression != BI_RGB || (bpp != 24 && bpp != 32) || !BitmapSizeAllowed(width, std::abs(int64_t{height})))
        return nullptr;
    int rows = height < 0 ? -height : height;
    size_t rowBytes = static_cast<size_t>(RowBytes(width, bpp));
    // The offset is checked first so the subtraction cannot wrap; then every stored row must lie
    // inside the file.
    if (offset > file.size() || file.size() - offset < rowBytes * static_cast<size_t>(rows))
        return nullptr;
    // The result is always a 32-bit, top-down surface, whatever the file's depth.
    auto data = BitmapData::Make(width, rows, 32, false);
    for (int y = 0; y < rows; ++y) {
        // A positive height stores rows bottom-up, so output row y comes from stored row rows-1-y:
        // with 3 rows, row 0 is read from stored row 2.
        int stored = height > 0 ? rows - 1 - y : y;
        const uint8_t* src = &file[offset + rowBytes * static_cast<size_t>(stored)];
        for (int x = 0; x < width; ++x) {
            // A pixel takes 3 or 4 bytes; a 32-bit file's fourth byte is never read.
            const uint8_t* p = src + static_cast<size_t>(x) * (bpp / 8);
            // BMP stores blue, green, red, in that order.
            data->Set(x, y, RGB(p[2], p[1], p[0]));
        }
    }
    return data;
}

// The GetBitmapBits row layout, padded up to a whole number of 2-byte words: width 5 at 24 bits is
// 120 bits, (120+15)/16 = 8 words, 16 bytes.
int BitmapBitsRowBytes(const BitmapData& d) { return ((d.width * d.bpp + 15) / 16) * 2; }

// Nearest-pixel copy of a source rectangle onto a destination rectangle, as far as it lies on the destination:
// put(to, from) for each destination pixel and the source pixel that lands on it, where the source has one.
template <typename Put>
void StretchCopy(BitmapData& dst, int x, int y, int w, int h, BitmapData& src, int sx, int sy, int sw, int sh, Put put)
{
    // Destination pixels off the destination are never visited; those whose source pixel falls
    // outside the source are skipped.
    const Area to{x, y, w, h};
    ForEachStretched(to, Area{sx, sy, sw, sh}, OnSurface(to, dst.width, dst.height),
                     [&](int64_t tx, int64_t ty, int64_t fx, int64_t fy) {
                         if (src.Contains(fx, fy))
                             put(dst.Pixel(int(tx), int(ty)), src.Pixel(int(fx), int(fy)));
                     });
}

// Only blue, green and red are copied, so a 32-bit destination keeps its fourth byte.
void CopyColour(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 3); }

// True when every segment is horizontal or vertical; a repeated point counts as either, and fewer
// than two points is true.
bool AxisAligned(const POINT* points, int count)
{
    for (int i = 1; i < count; ++i)
        if (points[i].x != points[i - 1].x && points[i].y != points[i - 1].y)
            return false;
    return true;
}

// A row or column from a to b, both ends included (a square cap half a pixel beyond each), cut to the surface.
void FillLine(BitmapData& surface, POINT a, POINT b, COLORREF colour)
{
    // Each end is clamped to the surface. A row from x=-5 to x=2 on a 10-wide surface fills
    // columns 0 to 2, and a line lying wholly beyond one edge leaves left > right and draws
    // nothing.
    const int left = std::max<int>(std::min(a.x, b.x), 0), right = std::min<int>(std::max(a.x, b.x), surface.width - 1);
    const int top = std::max<int>(std::min(a.y, b.y), 0),
              bottom = std::min<int>(std::max(a.y, b.y), surface.height - 1);
    if (left <= right && top <= bottom)
        FillPixels(RectOf(surface, left, top, right - left + 1, bottom - top + 1), colour);
}

// DT_CENTER wins over DT_RIGHT. Vertical centring and bottom alignment apply only to single-line
// text, and multi-line text is always top-aligned.
int QtTextFlags(UINT format)
{
    int flags = 0;
    if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        if (format & DT_VCENTER)
            flags |= Qt::AlignVCenter;
        else if (format & DT_BOTTOM)
            flags |= Qt::AlignBottom;
        else
            flags |= Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
    }
    if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    return flags;
}

}  // namespace ui

using ui::BitmapData;

// ---- bitmaps -------------------------------------------------------------------------------------------

BOOL CBitmap::LoadBitmap(UINT resourceId)
{
    // The file path comes from the resource id. On failure the bitmap keeps what it held.
    auto data = ui::ReadBmpFile(ui::BitmapPath(resourceId));
    if (!data)
        return FALSE;
    data_ = data;
    return TRUE;
}

// The DC is ignored; the result is always 32 bits deep.
BOOL CBitmap::CreateCompatibleBitmap(CDC*, int width, int height)
{
    if (!ui::BitmapSizeAllowed(width, height))
        return FALSE;
    data_ = BitmapData::Make(width, height, 32, false);
    return TRUE;
}

// Only one plane at 24 or 32 bits. bits is read in GetBitmapBits layout, word-padded rows, for the
// whole height.
BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    if (!ui::BitmapSizeAllowed(width, height) || planes != 1 || (bitsPerPixel != 24 && bitsPerPixel != 32))
        return FALSE;
    data_ = BitmapData::Make(width, height, static_cast<int>(bitsPerPixel), false);
    if (bits)
        SetBitmapBits(static_cast<DWORD>(ui::BitmapBitsRowBytes(*data_) * height), bits);
    return TRUE;
}

// Claims only a CreateDIBSection handle that no bitmap has taken yet; it leaves the map then, so a
// second Attach of the same handle fails.
BOOL CBitmap::Attach(HBITMAP bitmap)
{
    std::lock_guard<std::mutex> hold(ui::g_handleLock);
    auto it = ui::g_unattached.find(bitmap);
    if (it == ui::g_unattached.end())
        return FALSE;
    data_ = it->second;
    ui::g_unattached.erase(it);
    return TRUE;
}

// Drops this bitmap's share of the storage; anyone else still holding it, such as a surface taken
// from Target(), keeps it alive.
BOOL CBitmap::DeleteObject()
{
    if (!data_)
        return FALSE;
    data_.reset();
    return TRUE;
}

// Null for an empty bitmap; otherwise the storage address, as HandleOf gives it.
HBITMAP CBitmap::GetSafeHandle() const { return data_ ? ui::HandleOf(data_) : nullptr; }

// Type 0, width, height, word-padded row bytes, one plane and the bit depth; no bits pointer is
// given out.
int CBitmap::GetBitmap(BITMAP* info) const
{
    if (!data_ || !info)
        return 0;
    *info = BITMAP{
        0, data_->width, data_->height, ui::BitmapBitsRowBytes(*data_), 1, static_cast<WORD>(data_->bpp), nullptr};
    return sizeof(BITMAP);
}

// Copies whole rows only while one more fits in count and zeroes each row's padding. It returns
// the bytes written, so a count smaller than one row gives 0.
DWORD CBitmap::GetBitmapBits(DWORD count, void* bits) const
{
    if (!data_ || !bits)
        return 0;
    std::lock_guard<std::recursive_mutex> hold(data_->lock);
    size_t rowBytes = static_cast<size_t>(ui::BitmapBitsRowBytes(*data_));
    size_t pixelBytes = static_cast<size_t>(data_->bpp / 8) * static_cast<size_t>(data_->width);
    auto* out = static_cast<uint8_t*>(bits);
    size_t done = 0;
    for (int y = 0; y < data_->height && done + rowBytes <= count; ++y, done += rowBytes) {
        std::memcpy(out + done, data_->Pixel(0, y), pixelBytes);
        std::memset(out + done + pixelBytes, 0, rowBytes - pixelBytes);
    }
    return static_cast<DWORD>(done);
}

// The mirror of GetBitmapBits: whole padded rows while they fit in count. The padding bytes are
// skipped, not stored.
DWORD CBitmap::SetBitmapBits(DWORD count, const void* bits)
{
    if (!data_ || !bits)
        return 0;
    std::lock_guard<std::recursive_mutex> hold(data_->lock);
    size_t rowBytes = static_cast<size_t>(ui::BitmapBitsRowBytes(*data_));
    size_t pixelBytes = static_cast<size_t>(data_->bpp / 8) * static_cast<size_t>(data_->width);
    const auto* in = static_cast<const uint8_t*>(bits);
    size_t done = 0;
    for (int y = 0; y < data_->height && done + rowBytes <= count; ++y, done += rowBytes)
        std::memcpy(data_->Pixel(0, y), in + done, pixelBytes);
    return static_cast<DWORD>(done);
}

// The DC, section and offset arguments are ignored. *bits points straight into the storage and
// stays valid while any owner holds it.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, void*, DWORD)
{
    // Cleared first, so every refusal below leaves *bits null.
    if (bits)
        *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB ||
        (h.biBitCount != 24 && h.biBitCount != 32) || !ui::BitmapSizeAllowed(h.biWidth, std::abs(int64_t{h.biHeight})))
        return nullptr;
    auto data = BitmapData::Make(h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, h.biBitCount, h.biHeight > 0);
    // A 32-bit section starts all zero.
    if (data->bpp == 32)
        std::fill(data->bits.begin(), data->bits.end(), 0);
    if (bits)
        *bits = data->bits.data();
    HBITMAP handle = ui::HandleOf(data);
    std::lock_guard<std::mutex> hold(ui::g_handleLock);
    // Registered so CBitmap::Attach can claim it, or DeleteObject free it, by handle.
    ui::g_unattached[handle] = data;
    return handle;
}

// Frees only a section no bitmap has attached; for an attached handle it does nothing and returns
// FALSE.
BOOL DeleteObject(HBITMAP bitmap)
{
    std::lock_guard<std::mutex> hold(ui::g_handleLock);
    return ui::g_unattached.erase(bitmap) ? TRUE : FALSE;
}

// info describes the whole source DIB, and bits holds lines scan lines of it starting at scan line
// start: row i of bits is scan line start+i. It returns the number of lines copied into the
// target.
int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage)
{
    if (!bitmap || !bits || !info || usage != DIB_RGB_COLORS)
        return 0;
    // The handle is the storage itself; bitmaps hand out handles only while they hold it.
    auto* target = reinterpret_cast<BitmapData*>(bitmap);
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biCompression != BI_RGB || (h.biBitCount != 24 && h.biBitCount != 32) ||
        !ui::BitmapSizeAllowed(h.biWidth, std::abs(int64_t{h.biHeight})))
        return 0;
    int srcRows = std::abs(h.biHeight);
    bool bottomUp = h.biHeight > 0;
    size_t rowBytes = static_cast<size_t>(ui::RowBytes(h.biWidth, h.biBitCount));
    std::lock_guard<std::recursive_mutex> hold(target->lock);
    int copied = 0;
    for (UINT i = 0; i < lines; ++i) {
        // Summed in 64 bits, so start plus i cannot wrap around UINT.
        const int64_t scan = int64_t{start} + i;
        if (scan >= srcRows)
            break;
        // Scan line 0 is the bottom row of a bottom-up DIB.
        const int y = int(bottomUp ? srcRows - 1 - scan : scan);
        // A line below the target's last row is skipped and not counted.
        if (y >= target->height)
            continue;
        const auto* row = static_cast<const uint8_t*>(bits) + rowBytes * i;
        // Only the columns both the source and the target have.
        for (int x = 0; x < h.biWidth && x < target->width; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x) * (h.biBitCount / 8);
            target->Set(x, y, RGB(p[2], p[1], p[0]));
        }
        ++copied;
    }
    return copied;
}

// ---- pens, brushes, fonts -----------------------------------------------------------------------------

BOOL CPen::CreatePen(int s, int w, COLORREF c)
{
    style = s;
    // Widths under 1 become 1.
    width = w < 1 ? 1 : w;
    colour = c;
    created = true;
    return TRUE;
}
BOOL CPen::DeleteObject()
{
    bool was = created;
    created = false;
    return was;
}
BOOL CBrush::CreateSolidBrush(COLORREF c)
{
    colour = c;
    created = true;
    return TRUE;
}
BOOL CBrush::DeleteObject()
{
    bool was = created;
    created = false;
    return was;
}

BOOL CFont::CreateFontIndirect(const LOGFONT* font)
{
    if (!font)
        return FALSE;
    log_ = *font;
    created_ = true;
    return TRUE;
}

// A negative lfHeight is the character height in pixels: 90 tenths (9 pt) gives 90*96/720 = 12,
// stored as -12.
BOOL CFont::CreatePointFont(int pointSizeTenths, const wchar_t* face)
{
    LOGFONT font{};
    // 96 pixels per inch, 72 points per inch.
    font.lfHeight = -(pointSizeTenths * 96 / 720);
    font.lfWeight = 400;
    // At most 31 characters are copied, so the face array's 32nd element keeps the zero from the
    // value-initialisation.
    if (face)
        std::wcsncpy(font.lfFaceName, face, 31);
    return CreateFontIndirect(&font);
}

BOOL CFont::DeleteObject()
{
    bool was = created_;
    created_ = false;
    return was;
}

int CFont::GetLogFont(LOGFONT* out) const
{
    if (!created_ || !out)
        return 0;
    *out = log_;
    return sizeof(LOGFONT);
}

// A font never created gives the default font unchanged.
QFont CFont::ToQFont() const
{
    QFont font = ui::DefaultFont();
    if (!created_)
        return font;
    // Windows face names of the programs have no Linux files; the CJK face covers their texts.
    int pixels = log_.lfHeight < 0 ? -log_.lfHeight : (log_.lfHeight * 7 / 8);
    if (pixels > 0)
        font.setPixelSize(pixels);
    // Weights from 600 up are bold; the weight scale between is lost.
    font.setWeight(log_.lfWeight >= 600 ? QFont::Bold : QFont::Normal);
    font.setItalic(log_.lfItalic != 0);
    font.setUnderline(log_.lfUnderline != 0);
    return font;
}

// ---- device contexts ----------------------------------------------------------------------------------

CDC::CDC() = default;
CDC::~CDC() = default;

// Fails on a DC that already has state. A 1×1 32-bit stock bitmap is selected, so drawing before
// the first SelectObject has a surface.
BOOL CDC::CreateCompatibleDC(CDC*)
{
    if (state_)
        return FALSE;
    state_ = std::make_unique<ui::DcState>();
    state_->owner = this;
    state_->stockBitmap.CreateBitmap(1, 1, 1, 32, nullptr);
    state_->bitmap = &state_->stockBitmap;
    m_hDC = reinterpret_cast<HDC>(state_.get());
    return TRUE;
}

// Replaces any earlier state. With a null window, or one without a handle, the DC has neither
// window nor bitmap, Target() gives null, and its drawing calls do nothing.
void CDC::AttachWindow(CWnd* wnd)
{
    state_ = std::make_unique<ui::DcState>();
    state_->owner = this;
    state_->window = wnd ? wnd->GetSafeHwnd() : nullptr;
    if (state_->window)
        state_->qfont = ui::WindowFont(state_->window);
    m_hDC = reinterpret_cast<HDC>(state_.get());
}

// Selected objects are not touched; only the DC's own state goes.
BOOL CDC::DeleteDC()
{
    if (!state_)
        return FALSE;
    state_.reset();
    m_hDC = nullptr;
    return TRUE;
}

CDC* CDC::FromHandle(HDC dc) { return dc ? reinterpret_cast<ui::DcState*>(dc)->owner : nullptr; }

// A window DC draws on the window's surface; a memory DC draws on its selected bitmap's storage.
std::shared_ptr<BitmapData> CDC::Target() const
{
    if (!state_)
        return nullptr;
    if (state_->window)
        return ui::WindowSurface(state_->window);
    return state_->bitmap ? state_->bitmap->Data() : nullptr;
}

void CDC::Changed() const
{
    if (state_ && state_->window)
        ui::RequestRepaint(state_->window);
}

// Window DCs and empty bitmaps are refused. The previous bitmap, the stock one at first, is
// returned for the caller to select back.
CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    if (!state_ || state_->window || !bitmap || !bitmap->Data())
        return nullptr;
    CBitmap* old = state_->bitmap;
    state_->bitmap = bitmap;
    return old;
}
CPen* CDC::SelectObject(CPen* pen)
{
    if (!state_ || !pen)
        return nullptr;
    CPen* old = state_->pen;
    state_->pen = pen;
    return old;
}
CBrush* CDC::SelectObject(CBrush* brush)
{
    if (!state_ || !brush)
        return nullptr;
    CBrush* old = state_->brush;
    state_->brush = brush;
    return old;
}
// qfont is worked out now, so changing the selected CFont later has no effect here until it is
// selected again.
CFont* CDC::SelectObject(CFont* font)
{
    if (!state_ || !font)
        return nullptr;
    CFont* old = state_->font;
    state_->font = font;
    state_->qfont = font->ToQFont();
    return old;
}
// Null for window DCs, which have no selected bitmap.
CBitmap* CDC::GetCurrentBitmap() const { return state_ && !state_->window ? state_->bitmap : nullptr; }

COLORREF CDC::SetTextColor(COLORREF c)
{
    if (!state_)
        return 0;
    // std::exchange hands back the previous colour, as the class library's setters do.
    return std::exchange(state_->text, c);
}
COLORREF CDC::GetTextColor() const { return state_ ? state_->text : 0; }
COLORREF CDC::SetBkColor(COLORREF c)
{
    if (!state_)
        return 0;
    return std::exchange(state_->bk, c);
}
COLORREF CDC::GetBkColor() const { return state_ ? state_->bk : 0; }
int CDC::SetBkMode(int mode)
{
    if (!state_)
        return 0;
    return std::exchange(state_->bkMode, mode);
}
int CDC::GetBkMode() const { return state_ ? state_->bkMode : 0; }

void CDC::FillSolidRect(const RECT& r, COLORREF c)
{
    // Width and height in 64 bits, so a rectangle from a very negative left to a very positive
    // right cannot overflow.
    FillArea(ui::Area{r.left, r.top, int64_t{r.right} - r.left, int64_t{r.bottom} - r.top}, c);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF c) { FillArea(ui::Area{x, y, cx, cy}, c); }

void CDC::FillArea(const ui::Area& area, COLORREF c)
{
    auto target = Target();
    if (!target)
        return;
    {
        std::lock_guard<std::recursive_mutex> hold(target->lock);
        // Only the part of the area on the surface is filled; an area wholly off it fills nothing
        // but still sets bk.
        const ui::Area filled = ui::OnSurface(area, target->width, target->height);
        if (!filled.Empty())
            ui::FillPixels(ui::RectOf(*target, filled), c);
    }
    // The class library's FillSolidRect leaves the background colour at the fill colour.
    state_->bk = c;
    Changed();
}

void CDC::FillRect(const RECT& r, CBrush* brush)
{
    if (!brush || !state_)
        return;
    // FillSolidRect would leave bk at the brush colour; FillRect puts the previous value back.
    COLORREF keep = state_->bk;
    FillSolidRect(r, brush->colour);
    state_->bk = keep;
}

COLORREF CDC::GetPixel(int x, int y) const
{
    auto target = Target();
    // 0xFFFFFFFF is the invalid colour, given for a DC without a surface and for points off it.
    if (!target)
        return 0xFFFFFFFF;
    std::lock_guard<std::recursive_mutex> hold(target->lock);
    return target->Contains(x, y) ? target->Get(x, y) : 0xFFFFFFFF;
}

COLORREF CDC::SetPixel(int x, int y, COLORREF c)
{
    auto target = Target();
    if (!target)
        return 0xFFFFFFFF;
    {
        std::lock_guard<std::recursive_mutex> hold(target->lock);
        if (!target->Contains(x, y))
            return 0xFFFFFFFF;
        target->Set(x, y, c);
    }
    Changed();
    // Returns the colour asked for; a point off the surface gives the invalid colour and draws
    // nothing.
    return c;
}

BOOL CDC::BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop)
{
    // Equal source and destination sizes, so StretchBlt takes its plain copy path.
    return StretchBlt(x, y, w, h, src, sx, sy, w, h, rop);
}

BOOL CDC::StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop)
{
    auto target = Target();
    auto source = src ? src->Target() : nullptr;
    // Only straight copies; negative sizes, which would mirror, are refused. A zero size succeeds
    // without touching anything.
    if (!target || !source || rop != SRCCOPY || w < 0 || h < 0 || sw < 0 || sh < 0)
        return FALSE;
    if (w == 0 || h == 0)
        return TRUE;
    {
        ui::Hold2 hold(*target, *source);
        // Differing sizes go pixel by pixel through the stretch; equal sizes copy rows once
        // ClipCopy lets the rectangles through.
        if (w != sw || h != sh)
            ui::StretchCopy(*target, x, y, w, h, *source, sx, sy, sw, sh, ui::CopyColour);
        else if (ui::ClipCopy(target->width, target->height, x, y, w, h, source->width, source->height, sx, sy))
            ui::CopyPixels(ui::RectOf(*source, sx, sy, w, h), ui::RectOf(*target, x, y, w, h));
    }
    Changed();
    return TRUE;
}

BOOL CDC::TransparentBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, UINT key)
{
    auto target = Target();
    auto source = src ? src->Target() : nullptr;
    // Unlike StretchBlt, a zero size fails here.
    if (!target || !source || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return FALSE;
    {
        ui::Hold2 hold(*target, *source);
        // The whole source rectangle must lie on the source; nothing is trimmed.
        if (!ui::Inside(ui::Area{sx, sy, sw, sh}, source->width, source->height))
            return FALSE;
        // Only the colour bits of the key count.
        const COLORREF keyColour = key & 0xFFFFFF;
        ui::StretchCopy(*target, x, y, w, h, *source, sx, sy, sw, sh, [keyColour](uint8_t* to, const uint8_t* from) {
            // Stored bytes run blue, green, red; a pixel of the key colour leaves the destination
            // pixel as it was.
            if (RGB(from[2], from[1], from[0]) != keyColour)
                ui::CopyColour(to, from);
        });
    }
    Changed();
    return TRUE;
}

BOOL CDC::AlphaBlend(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, BLENDFUNCTION blend)
{
    auto target = Target();
    auto source = src ? src->Target() : nullptr;
    // Only constant alpha: AlphaFormat 0 means the source has no alpha of its own.
    if (!target || !source || w < 0 || h < 0 || blend.BlendOp != AC_SRC_OVER || blend.AlphaFormat != 0)
        return FALSE;
    {
        ui::Hold2 hold(*target, *source);
        if (!ui::Inside(ui::Area{sx, sy, sw, sh}, source->width, source->height))
            return FALSE;
        // Unlike TransparentBlt, a zero size succeeds, once the source rectangle has passed the
        // check above.
        if (w == 0 || h == 0 || sw == 0 || sh == 0)
            return TRUE;
        const int a = blend.SourceConstantAlpha;
        ui::StretchCopy(*target, x, y, w, h, *source, sx, sy, sw, sh, [a](uint8_t* to, const uint8_t* from) {
            for (int i = 0; i < 3; ++i)
                to[i] = static_cast<uint8_t>((from[i] * a + to[i] * (255 - a) + 127) / 255);
        });
    }
    Changed();
    return TRUE;
}

int CDC::DrawText(const CString& text, RECT* rect, UINT format)
{
    return DrawText(text.c_str(), text.GetLength(), rect, format);
}

// A negative count means the text runs to its terminating zero.
int CDC::DrawText(const wchar_t* text, int count, RECT* rect, UINT format)
{
    if (!state_ || !text || !rect)
        return 0;
    // Qt holds a box by its corners in int, the far one a pixel inside, and its size: a box that int cannot
    // hold so is refused.
    const int64_t boxWidth = int64_t{rect->right} - rect->left, boxHeight = int64_t{rect->bottom} - rect->top;
    // A right or bottom of INT_MIN is refused too, since Qt's far corner, one less, would not fit
    // in int.
    if (boxWidth != int(boxWidth) || boxHeight != int(boxHeight) || rect->right == INT_MIN || rect->bottom == INT_MIN)
        return 0;
    QString s = QString::fromWCharArray(text, count < 0 ? static_cast<int>(std::wcslen(text)) : count);
    QRect box(rect->left, rect->top, int(boxWidth), int(boxHeight));
    int flags = ui::QtTextFlags(format);
    QFontMetrics metrics(state_->qfont);
    // The box the laid-out text fills, by the same flags used for drawing.
    QRect used = metrics.boundingRect(box, flags, s);
    // DT_CALCRECT only measures: right and bottom are set from left and top plus the used size,
    // capped at INT_MAX, and nothing is drawn.
    if (format & DT_CALCRECT) {
        rect->right = int(std::min<int64_t>(int64_t{rect->left} + used.width(), INT_MAX));
        rect->bottom = int(std::min<int64_t>(int64_t{rect->top} + used.height(), INT_MAX));
        return used.height();
    }
    auto target = Target();
    if (!target)
        return 0;
    {
        std::lock_guard<std::recursive_mutex> hold(target->lock);
        // View wraps the storage in place; StorageTransform maps the drawing onto the storage row
        // order.
        QImage view = target->View();
        QPainter painter(&view);
        painter.setTransform(target->StorageTransform());
        // Text is cut to the given box, and an opaque background covers only the text's bounding
        // box, not the whole rectangle.
        painter.setClipRect(box);
        if (state_->bkMode == OPAQUE)
            painter.fillRect(used, ui::ToQColor(state_->bk));
        painter.setFont(state_->qfont);
        painter.setPen(ui::ToQColor(state_->text));
        painter.drawText(box, flags, s);
    }
    Changed();
    return used.height();
}

CSize CDC::GetTextExtent(const CString& text) const
{
    SIZE size{0, 0};
    GetTextExtentPoint32(text.c_str(), text.GetLength(), &size);
    return CSize(size.cx, size.cy);
}

BOOL CDC::GetTextExtentPoint32(const wchar_t* text, int count, SIZE* size) const
{
    // Unlike DrawText, a negative count is refused rather than taken as a zero-terminated string.
    if (!state_ || !text || !size || count < 0)
        return FALSE;
    QFontMetrics metrics(state_->qfont);
    size->cx = metrics.horizontalAdvance(QString::fromWCharArray(text, count));
    // The font's line height, whatever characters the text has.
    size->cy = metrics.height();
    return TRUE;
}

CPoint CDC::MoveTo(int x, int y)
{
    if (!state_)
        return CPoint();
    POINT old = std::exchange(state_->pos, POINT{x, y});
    return CPoint(old.x, old.y);
}

BOOL CDC::LineTo(int x, int y)
{
    if (!state_)
        return FALSE;
    // The position moves to the end even when the line cannot be drawn.
    POINT line[2] = {state_->pos, POINT{x, y}};
    BOOL done = Polyline(line, 2);
    state_->pos = POINT{x, y};
    return done;
}

BOOL CDC::Polyline(const POINT* points, int count)
{
    auto target = Target();
    if (!target || !points || count < 2)
        return FALSE;
    const CPen& pen = *state_->pen;
    // A null pen draws nothing and reports success.
    if (pen.style == PS_NULL)
        return TRUE;
    // Face frames are rows and columns one pixel wide: filled as such they cost their own pixels, where a
    // painter costs its set-up on the whole surface and hands the work to Qt's thread pool.
    if (pen.style == PS_SOLID && pen.width == 1 && ui::AxisAligned(points, count)) {
        {
            std::lock_guard<std::recursive_mutex> hold(target->lock);
            for (int i = 1; i < count; ++i)
                ui::FillLine(*target, points[i - 1], points[i], pen.colour);
        }
        Changed();
        return TRUE;
    }
    QPolygon polygon;
    for (int i = 0; i < count; ++i)
        polygon << QPoint(points[i].x, points[i].y);
    {
        std::lock_guard<std::recursive_mutex> hold(target->lock);
        QImage view = target->View();
        QPainter painter(&view);
        // Lines address pixels, not pixel edges: a bottom-up surface maps row y to stored row height - 1 - y.
        if (target->bottomUp)
            painter.setTransform(QTransform(1, 0, 0, -1, 0, target->height - 1));
        // Square caps and mitred joins, so a line's end pixels are covered as the row and column
        // path covers them.
        painter.setPen(QPen(ui::ToQColor(pen.colour), pen.width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.drawPolyline(polygon);
    }
    Changed();
    return TRUE;
}

void CDC::DrawFocusRect(const RECT* rect)
{
    auto target = Target();
    // An empty or inverted rectangle draws nothing.
    if (!target || !rect || rect->right <= rect->left || rect->bottom <= rect->top)
        return;
    {
        std::lock_guard<std::recursive_mutex> hold(target->lock);
        // A dotted outline drawn by inverting every other pixel, so drawing it twice removes it.
        auto invert = [&](int64_t x, int64_t y) {
            if (target->Contains(x, y) && ((x + y) & 1) == 0)
                target->Set(int(x), int(y), target->Get(int(x), int(y)) ^ 0xFFFFFF);
        };
        // Right and bottom are the last pixels inside the rectangle.
        const int64_t left = rect->left, top = rect->top, right = int64_t{rect->right} - 1,
                      bottom = int64_t{rect->bottom} - 1;
        // Only the stretches of the outline that lie on the surface are walked.
        const ui::Area on =
            ui::OnSurface(ui::Area{left, top, right - left + 1, bottom - top + 1}, target->width, target->height);
        // The top and bottom rows; a one-row rectangle is inverted only once, since a second pass
        // would undo it.
        for (int64_t x = on.x; x < on.x + on.w; ++x) {
            invert(x, top);
            if (bottom != top)
                invert(x, bottom);
        }
        // The side columns exclude the rows already done: rect (0,0,4,3) inverts rows 0 and 2 over
        // columns 0 to 3, and only row 1 on the sides.
        for (int64_t y = std::max(on.y, top + 1); y < std::min(on.y + on.h, bottom); ++y) {
            invert(left, y);
            if (right != left)
                invert(right, y);
        }
    }
    Changed();
}

void CDC::DrawEdge(RECT* rect, UINT edge, UINT flags)
{
    if (!rect)
        return;
    // The outer line, then the inner one: its colours on the top-left and the bottom-right sides.
    struct Line {
        UINT bit;
        int topLeft, bottomRight;
    };
    // Lines are drawn in this order, each inside the one before on the sides it was drawn on.
    static constexpr Line kLines[] = {{BDR_RAISEDOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW},
                                      {BDR_SUNKENOUTER, COLOR_3DSHADOW, COLOR_3DHILIGHT},
                                      {BDR_RAISEDINNER, COLOR_3DHILIGHT, COLOR_3DSHADOW},
                                      {BDR_SUNKENINNER, COLOR_3DDKSHADOW, COLOR_3DLIGHT}};
    // Edges only, no sizes: a rectangle's sides may lie further apart than int spans.
    CRect r(*rect);
    // Every chosen line draws its sides and shrinks the rectangle by one on them. With both raised
    // lines on all four sides of (0,0,10,10), the outer ring covers 0 to 9, the inner ring 1 to 8,
    // and the rectangle ends as (2,2,8,8).
    for (const Line& line : kLines) {
        // Once the rectangle has shrunk to nothing, the remaining lines are skipped.
        if (!(edge & line.bit) || r.right <= r.left || r.bottom <= r.top)
            continue;
        if (flags & BF_TOP)
            FillSolidRect(CRect(r.left, r.top, r.right, r.top + 1), GetSysColor(line.topLeft));
        if (flags & BF_LEFT)
            FillSolidRect(CRect(r.left, r.top, r.left + 1, r.bottom), GetSysColor(line.topLeft));
        if (flags & BF_BOTTOM)
            FillSolidRect(CRect(r.left, r.bottom - 1, r.right, r.bottom), GetSysColor(line.bottomRight));
        if (flags & BF_RIGHT)
            FillSolidRect(CRect(r.right - 1, r.top, r.right, r.bottom), GetSysColor(line.bottomRight));
        if (flags & BF_LEFT)
            ++r.left;
        if (flags & BF_TOP)
            ++r.top;
        if (flags & BF_RIGHT)
            --r.right;
        if (flags & BF_BOTTOM)
            --r.bottom;
    }
    // BF_MIDDLE fills what is left inside the lines with the button face colour.
    if ((flags & BF_MIDDLE) && r.right > r.left && r.bottom > r.top)
        FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
    // BF_ADJUST hands back the rectangle inside the drawn lines.
    if (flags & BF_ADJUST)
        *rect = r;
}

// ---- system colours and metrics -----------------------------------------------------------------------

COLORREF GetSysColor(int index)
{
    // A fixed palette; any index not listed is black.
    switch (index) {
    case COLOR_WINDOW:
        return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
        return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT:
        return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT:
        return RGB(255, 255, 255);
    case COLOR_BTNFACE:
        return RGB(240, 240, 240);
    case COLOR_GRAYTEXT:
        return RGB(109, 109, 109);
    case COLOR_BTNTEXT:
        return RGB(0, 0, 0);
    case COLOR_3DSHADOW:
        return RGB(160, 160, 160);
    case COLOR_3DHILIGHT:
        return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW:
        return RGB(105, 105, 105);
    case COLOR_3DLIGHT:
        return RGB(227, 227, 227);
    default:
        return RGB(0, 0, 0);
    }
}

// Fixed sizes except the screen, which is measured; any index not listed gives 0.
int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
        return 3;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CYCAPTION:
        return 23;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 17;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSCREEN:
        return ui::ScreenRect(false).width();
    case SM_CYSCREEN:
        return ui::ScreenRect(false).height();
    default:
        return 0;
    }
}

// ---- DrawDib ------------------------------------------------------------------------------------------

// The handle keeps the scaling buffers for the sizes in use.
HDRAWDIB DrawDibOpen() { return new ui::PixelScaler; }

// The handle is freed here and must not be used again.
BOOL DrawDibClose(HDRAWDIB dd)
{
    if (!dd)
        return FALSE;
    delete static_cast<ui::PixelScaler*>(dd);
    return TRUE;
}

namespace {

// The YUV 4:2:0 DIBs DrawDib draws through the system's codec: three tight planes, Y, U, V, always top-down.
constexpr uint32_t kFourCcI420 = 0x30323449;

// The planes lie back to back: Y is width×height, then U and V each take
// ceil(width/2)×ceil(height/2). A 5×3 picture puts U at byte 15 and V at byte 21, each plane 6
// bytes.
ui::PlanarPicture PlanesOf(const void* bits, int width, int height)
{
    ui::PlanarPicture picture;
    const int chromaWidth = (width + 1) / 2;
    const auto* y = static_cast<const uint8_t*>(bits);
    picture.planes[0] = y;
    picture.planes[1] = y + static_cast<size_t>(width) * static_cast<size_t>(height);
    picture.planes[2] = picture.planes[1] + static_cast<size_t>(chromaWidth) * static_cast<size_t>((height + 1) / 2);
    picture.strides[0] = width;
    picture.strides[1] = picture.strides[2] = chromaWidth;
    picture.width = width;
    picture.height = height;
    return picture;
}

}  // namespace

// The final flags argument is ignored.
BOOL DrawDibDraw(HDRAWDIB dd, HDC dc, int x, int y, int w, int h, const BITMAPINFOHEADER* header, const void* bits,
                 int sx, int sy, int sw, int sh, UINT)
{
    CDC* target = CDC::FromHandle(dc);
    if (!dd || !target || !header || !bits || w <= 0 || h <= 0)
        return FALSE;
    // The YUV layout has 12 bits per pixel; every other picture must be uncompressed at 24 or 32
    // bits.
    const bool planar = header->biCompression == kFourCcI420 && header->biBitCount == 12;
    if (!planar && ((header->biBitCount != 24 && header->biBitCount != 32) || header->biCompression != BI_RGB))
        return FALSE;
    if (!ui::BitmapSizeAllowed(header->biWidth, std::abs(int64_t{header->biHeight})))
        return FALSE;
    const int iw = header->biWidth;
    const int ih = std::abs(header->biHeight);
    // A source size of zero or less means the whole picture.
    if (sw <= 0 || sh <= 0) {
        sx = 0, sy = 0, sw = iw, sh = ih;
    }
    // The source rectangle must lie wholly inside the picture; nothing is trimmed.
    if (!ui::Inside(ui::Area{sx, sy, sw, sh}, iw, ih))
        return FALSE;
    // A YUV picture is drawn whole.
    if (planar && (sx != 0 || sy != 0 || sw != iw || sh != ih))
        return FALSE;
    auto surface = target->Target();
    if (!surface)
        return FALSE;
    auto& scaler = *static_cast<ui::PixelScaler*>(dd);
    std::lock_guard<std::recursive_mutex> hold(surface->lock);
    // Only what lands on the surface is worked out, whatever the size the picture is drawn at.
    const ui::Area visible = ui::OnSurface(ui::Area{x, y, w, h}, surface->width, surface->height);
    if (visible.Empty())
        return TRUE;
    const ui::PixelRect to = ui::RectOf(*surface, visible);
    // The full drawn size and where the visible part starts within it: drawn at x=-10, the visible
    // part starts 10 pixels in.
    const ui::ScaledPart part{w, h, int(visible.x - x), int(visible.y - y)};
    if (planar) {
        scaler.Convert(PlanesOf(bits, iw, ih), to, part);
    } else {
        // The picture's rows top-down: a positive height stores them from the bottom.
        const int rowBytes = ui::RowBytes(iw, header->biBitCount);
        auto* first = static_cast<uint8_t*>(const_cast<void*>(bits));
        ui::PixelRect picture{first, rowBytes, header->biBitCount, sw, sh};
        // For a bottom-up picture the walk starts at the last stored row and steps back one row at
        // a time.
        if (header->biHeight > 0) {
            picture.top = first + static_cast<std::ptrdiff_t>(rowBytes) * (ih - 1);
            picture.step = -rowBytes;
        }
        // Then it moves to the source rectangle's first row and first pixel.
        picture.top += picture.step * sy + static_cast<std::ptrdiff_t>(sx) * (header->biBitCount / 8);
        // At the drawn size the pixels are placed directly; otherwise the scaler stretches them
        // onto the visible part.
        if (w == sw && h == sh)
            ui::PlacePixels(picture, *surface, x, y);
        else
            scaler.Scale(picture, to, part);
    }
    // Changed() repaints only a window DC; a memory DC's bitmap changes quietly.
    target->Changed();
    return TRUE;
}
