#include "org_bmp_button.h"

#include <vector>

#include "dib_section.h"

namespace {
constexpr int kRowsPerStrip = 4;
constexpr int kNormalRow = 0, kPressedRow = 1, kDisabledRow = 2;
}  // namespace

COrgBmpButton::COrgBmpButton(BYTE showFocus, int columns)
    : m_clrText(GetSysColor(COLOR_BTNTEXT)), m_clrDisabledText(GetSysColor(COLOR_GRAYTEXT)), m_nColumns(columns),
      m_bShowFocus(showFocus)
{
}

void COrgBmpButton::DrawItem(DRAWITEMSTRUCT* item)
{
    if (!m_pBitmap || !m_pBitmap->GetSafeHandle())
        return;
    CDC* dc = CDC::FromHandle(item->hDC);
    CRect rect(item->rcItem);
    CString caption;
    GetWindowText(caption);
    if (!(item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT | ODA_FOCUS)))
        return;
    CRect textRect = m_bTextBesideImage ? GetTextRect(rect) : rect;
    if (item->itemState & ODS_DISABLED) {
        DrawImage(dc, rect, m_pBitmap, m_pLeftBitmap, m_pRightBitmap, kDisabledRow);
        DrawCaption(dc, caption, textRect, m_clrDisabledText);
        return;
    }
    DrawImage(dc, rect, m_pBitmap, m_pLeftBitmap, m_pRightBitmap,
              (item->itemState & ODS_SELECTED) ? kPressedRow : kNormalRow);
    DrawCaption(dc, caption, textRect, m_clrText);
    if ((item->itemState & ODS_FOCUS) && m_bShowFocus) {
        CRect focus = rect;
        focus.DeflateRect(2, 2);
        dc->DrawFocusRect(&focus);
    }
}

void COrgBmpButton::DrawImage(CDC* dc, CRect rect, CBitmap* main, CBitmap* left, CBitmap* right, int row)
{
    CRect rest = rect;
    DrawLeftImage(dc, left, row, rest);
    DrawRightImage(dc, right, row, rest);
    DrawCenterImage(dc, main, row, rest);
}

bool COrgBmpButton::CellSize(CBitmap* bitmap, int& width, int& height) const
{
    BITMAP info{};
    if (!bitmap || !bitmap->GetBitmap(&info) || m_nColumns <= 0 || m_nColumn < 0 || m_nColumn >= m_nColumns)
        return false;
    width = info.bmWidth / m_nColumns;
    height = info.bmHeight / kRowsPerStrip;
    return width > 0 && height > 0;
}

void COrgBmpButton::DrawCell(CDC* dc, CBitmap* bitmap, int row, const CRect& dest)
{
    int w = 0, h = 0;
    if (!CellSize(bitmap, w, h))
        return;
    CDC memDC;
    COrgBitmap dib;
    if (SelectAsDib(dc, bitmap, memDC, dib)) {
        if (m_clrTransparent == static_cast<COLORREF>(-1))
            dc->StretchBlt(dest.left, dest.top, dest.Width(), dest.Height(), &memDC, m_nColumn * w, row * h, w, h,
                           SRCCOPY);
        else
            dc->TransparentBlt(dest.left, dest.top, dest.Width(), dest.Height(), &memDC, m_nColumn * w, row * h, w, h,
                               m_clrTransparent);
    }
    dib.DeleteObject();
    memDC.DeleteDC();
}

void COrgBmpButton::DrawLeftImage(CDC* dc, CBitmap* bitmap, int row, CRect& rect)
{
    int w = 0, h = 0;
    if (!CellSize(bitmap, w, h))
        return;
    int height = rect.Height();
    int width = static_cast<int>(static_cast<double>(height) / h * w);
    DrawCell(dc, bitmap, row, CRect(rect.left, rect.top, rect.left + width, rect.top + height));
    rect.left += width;
}

void COrgBmpButton::DrawRightImage(CDC* dc, CBitmap* bitmap, int row, CRect& rect)
{
    int w = 0, h = 0;
    if (!CellSize(bitmap, w, h))
        return;
    int height = rect.Height();
    int width = static_cast<int>(static_cast<double>(height) / h * w);
    DrawCell(dc, bitmap, row, CRect(rect.right - width, rect.top, rect.right, rect.top + height));
    rect.right -= width;
}

void COrgBmpButton::DrawCenterImage(CDC* dc, CBitmap* bitmap, int row, CRect rect) { DrawCell(dc, bitmap, row, rect); }

BOOL COrgBmpButton::SelectAsDib(CDC* dc, CBitmap* bitmap, CDC& memDC, COrgBitmap& dib)
{
    BITMAP info{};
    if (!bitmap->GetBitmap(&info))
        return FALSE;
    memDC.CreateCompatibleDC(dc);
    if (!CreateDibSection24(dc, info.bmWidth, info.bmHeight, dib))
        return FALSE;
    memDC.SelectObject(&dib);
    std::vector<uint8_t> bits(static_cast<size_t>(info.bmWidthBytes) * static_cast<size_t>(info.bmHeight));
    bitmap->GetBitmapBits(static_cast<DWORD>(bits.size()), bits.data());
    BITMAPINFO header{};
    GetBitmapInfoHeader(bitmap, header.bmiHeader);
    // The rows come from the top but the header says "from the bottom": the copy is turned over.
    SetDIBits(dc ? dc->GetSafeHdc() : nullptr, dib.GetSafeHandle(), 0, static_cast<UINT>(info.bmHeight), bits.data(),
              &header, DIB_RGB_COLORS);
    return TRUE;
}

void COrgBmpButton::GetBitmapInfoHeader(CBitmap* bitmap, BITMAPINFOHEADER& header)
{
    BITMAP info{};
    bitmap->GetBitmap(&info);
    header = BITMAPINFOHEADER{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = info.bmWidth;
    header.biHeight = info.bmHeight;
    header.biPlanes = info.bmPlanes;
    header.biBitCount = info.bmBitsPixel;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<uint32_t>(info.bmWidthBytes * info.bmHeight);
}

void COrgBmpButton::DrawCaption(CDC* dc, const CString& text, CRect rect, COLORREF colour)
{
    COLORREF old = dc->SetTextColor(colour);
    dc->SetBkMode(TRANSPARENT);
    dc->DrawText(text, &rect, GetTextFormat());
    dc->SetTextColor(old);
}

UINT COrgBmpButton::GetTextFormat()
{
    DWORD style = GetStyle();
    UINT format = 0;
    if (style & BS_MULTILINE)
        format = 0;
    else if ((style & BS_VCENTER) == BS_TOP)
        format = DT_SINGLELINE;
    else if ((style & BS_VCENTER) == BS_BOTTOM)
        format = DT_SINGLELINE | DT_BOTTOM;
    else
        format = DT_SINGLELINE | DT_VCENTER;
    switch (style & BS_CENTER) {
    case BS_LEFT:
        format |= DT_LEFT;
        break;
    case BS_RIGHT:
        format |= DT_RIGHT;
        break;
    default:
        format |= DT_CENTER;
        break;  // both (BS_CENTER) or neither
    }
    return format;
}

CRect COrgBmpButton::GetTextRect(CRect rect)
{
    BITMAP info{};
    if (m_pLeftBitmap && m_pLeftBitmap->GetBitmap(&info) && m_nColumns > 0)
        rect.left += info.bmWidth / m_nColumns;
    return rect;
}
