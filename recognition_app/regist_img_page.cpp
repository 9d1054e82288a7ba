/*
 * Shows a user's face thumbnails in a strip of cells that is drawn into an off-screen bitmap and
 * copied to the window at the scroll offset, lets a mouse press and release select one cell, and
 * posts delete requests to the owning dialog. ShowThumbnails keeps a pointer to the caller's slot
 * array, which DrawStrip, CellAt and SelectedImageNumber read later. OnInitDialog must run first,
 * because it creates the strip bitmap, the scroll bar and the buttons that ShowThumbnails uses.
 */
#include "regist_img_page.h"

#include <algorithm>

#include "seelar_resources.h"

namespace {

constexpr COLORREF kTransparent = RGB(255, 0, 255);
constexpr int kButtonWidth = 96, kButtonHeight = 24;
constexpr int kLineStep = 4, kPageStep = 12;

}  // namespace

CRegistImgPage::~CRegistImgPage()
{
    if (m_hDrawDib != nullptr)
        DrawDibClose(m_hDrawDib);
}

// Room for every possible cell plus the edge; with 10 images and a 2-pixel edge the strip is 10 *
// 88 + 4 + 8 = 892 pixels wide.
int CRegistImgPage::StripWidth() const { return m_nMaxImages * kCellPitch + 2 * GetSystemMetrics(SM_CXEDGE) + 8; }

int CRegistImgPage::StripHeight() const { return 2 * GetSystemMetrics(SM_CYEDGE) + 128; }

BOOL CRegistImgPage::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    m_bitmap.LoadBitmap(seelar::kBitmapButtons);
    const int ids[] = {kDeleteButton, kDeleteAllButton};
    for (int i = 0; i < 2; ++i) {
        m_buttons[i].SubclassDlgItem(ids[i], this);
        m_buttons[i].m_pBitmap = &m_bitmap;
        m_buttons[i].m_clrTransparent = kTransparent;
        // The buttons stay disabled until ShowThumbnails finds something to delete.
        m_buttons[i].EnableWindow(FALSE);
    }
    m_scrollBar.SubclassDlgItem(kScrollBar, this);
    CClientDC client(this);
    m_stripDC.CreateCompatibleDC(&client);
    m_stripBitmap.CreateCompatibleBitmap(&client, StripWidth(), StripHeight());
    m_stripDC.SelectObject(&m_stripBitmap);
    m_stripDC.FillSolidRect(0, 0, StripWidth(), StripHeight(), RGB(255, 255, 255));
    m_hDrawDib = DrawDibOpen();
    m_alphaDC.Create(&client, kCellSide, kCellSide);

    // The visible strip is as wide as the page allows; the cells beyond it are reached by scrolling.
    CRect client_rect;
    GetClientRect(&client_rect);
    // As wide as the client area, at least four cell pitches (352 pixels), and never wider than
    // the whole strip; the page is then resized around the strip, the scroll bar and the buttons.
    const int visible = std::min(StripWidth(), std::max(client_rect.Width(), kCellPitch * 4));
    m_rcStrip = CRect(0, 0, visible, StripHeight());
    m_scrollBar.MoveWindow(8, StripHeight(), visible - 16, GetSystemMetrics(SM_CYHSCROLL));
    const int buttonTop = StripHeight() + GetSystemMetrics(SM_CYHSCROLL) + 4;
    const int deleteLeft = visible - 8 - 2 * kButtonWidth - 8;
    m_buttons[0].MoveWindow(deleteLeft, buttonTop, kButtonWidth, kButtonHeight);
    m_buttons[1].MoveWindow(deleteLeft + kButtonWidth + 8, buttonTop, kButtonWidth, kButtonHeight);
    SetWindowPos(nullptr, 0, 0, visible, buttonTop + kButtonHeight + 8, SWP_NOMOVE | SWP_NOZORDER);
    ClearThumbnails();
    return TRUE;
}

void CRegistImgPage::ShowThumbnails(const std::array<FaceThumbnail, kMaxImages>* shown)
{
    m_pSlots = shown;
    m_nSelected = -1;
    m_nShown = 0;
    // Counting stops at the first empty slot, so slots after a gap are not shown.
    if (shown != nullptr)
        while (m_nShown < m_nMaxImages && m_nShown < int(shown->size()) && (*shown)[m_nShown].imageNumber != -1)
            ++m_nShown;
    // Right edge of the last cell; with 6 shown it is 8 + 88 * 5 + 80 = 528, so a 400-pixel strip
    // scrolls from 0 to 528 + 8 - 400 = 136.
    const int lastRight = 8 + kCellPitch * (m_nShown - 1) + kCellSide;
    if (m_nShown > 0 && lastRight + 8 > m_rcStrip.Width()) {
        m_scrollBar.SetScrollRange(0, lastRight + 8 - m_rcStrip.Width());
        m_scrollBar.ShowWindow(SW_SHOW);
    } else {
        // A strip that fits needs no offset, and ScrollPos reads 0 while the bar is hidden.
        m_scrollBar.SetScrollPos(0);
        m_scrollBar.ShowWindow(SW_HIDE);
    }
    DrawStrip();
    m_buttons[0].EnableWindow(FALSE);
    m_buttons[1].EnableWindow(m_nShown > 0);
    Invalidate(FALSE);
}

int32_t CRegistImgPage::SelectedImageNumber() const
{
    // m_nShown is above zero only when a slot array was given, so the array is read only then.
    return m_nSelected >= 0 && m_nSelected < m_nShown ? (*m_pSlots)[m_nSelected].imageNumber : -1;
}

int CRegistImgPage::ScrollPos() const { return m_scrollBar.IsWindowVisible() ? m_scrollBar.GetScrollPos() : 0; }

int CRegistImgPage::CellAt(CPoint strip) const
{
    for (int i = 0; i < m_nShown; ++i) {
        const CRect cell(8 + kCellPitch * i, kCellTop, 8 + kCellPitch * i + kCellSide, kCellTop + kCellSide);
        if (cell.PtInRect(strip))
            return i;
    }
    return -1;
}

void CRegistImgPage::DrawStrip()
{
    m_stripDC.FillSolidRect(0, 0, StripWidth(), StripHeight(), RGB(255, 255, 255));
    for (int i = 0; i < m_nShown; ++i) {
        const CImageData& image = (*m_pSlots)[i].image;
        BITMAPINFOHEADER header;
        image.GetBitmapInfo(&header);
        DrawDibDraw(m_hDrawDib, m_stripDC.GetSafeHdc(), 8 + kCellPitch * i, kCellTop, kCellSide, kCellSide, &header,
                    image.planes[0], 0, 0, image.width, image.height, 0);
    }
    // A constant alpha of 128 lays the overlay over the selected cell at half strength.
    if (m_nSelected >= 0)
        m_stripDC.AlphaBlend(8 + kCellPitch * m_nSelected, kCellTop, kCellSide, kCellSide, &m_alphaDC, 0, 0, kCellSide,
                             kCellSide, BLENDFUNCTION{AC_SRC_OVER, 0, 128, 0});
}

void CRegistImgPage::OnPaint()
{
    CPaintDC dc(this);
    // The source x is the scroll position, which shifts the strip left under the fixed window.
    dc.BitBlt(0, 0, m_rcStrip.Width(), m_rcStrip.Height(), &m_stripDC, ScrollPos(), 0, SRCCOPY);
    CRect edge = m_rcStrip;
    dc.DrawEdge(&edge, EDGE_BUMP, BF_RECT);
}

void CRegistImgPage::OnHScroll(UINT code, UINT pos, CScrollBar*)
{
    int minimum = 0, maximum = 0;
    m_scrollBar.GetScrollRange(&minimum, &maximum);
    int now = m_scrollBar.GetScrollPos();
    switch (code) {
    case SB_LINELEFT:
        now -= kLineStep;
        break;
    case SB_LINERIGHT:
        now += kLineStep;
        break;
    case SB_PAGELEFT:
        now -= kPageStep;
        break;
    case SB_PAGERIGHT:
        now += kPageStep;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        now = int(pos);
        break;
    case SB_ENDSCROLL:
        return;
    default:
        break;
    }
    // The clamp keeps line and page steps inside the range that ShowThumbnails set.
    m_scrollBar.SetScrollPos(std::clamp(now, minimum, maximum));
    Invalidate(FALSE);
}

void CRegistImgPage::OnLButtonDown(UINT, CPoint point)
{
    if (m_nShown > 0 && m_rcStrip.PtInRect(point)) {
        // Capture makes the release arrive here even off the page, so a selection always finishes.
        SetCapture();
        m_bCaptured = true;
    }
}

void CRegistImgPage::OnLButtonUp(UINT, CPoint point)
{
    if (!m_bCaptured)
        return;
    m_bCaptured = false;
    ReleaseCapture();
    // Window x plus the scroll position gives strip x; a release outside every cell clears the
    // selection and disables the delete button.
    m_nSelected = CellAt(CPoint(point.x + ScrollPos(), point.y));
    DrawStrip();
    m_buttons[0].EnableWindow(m_nSelected >= 0);
    Invalidate(FALSE);
}

BOOL CRegistImgPage::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && (id == kDeleteButton || id == kDeleteAllButton)) {
        if (CWnd* owner = GetParent())
            owner->PostMessage(kImageRequest, reinterpret_cast<WPARAM>(GetSafeHwnd()), id - kDeleteButton);
        return TRUE;
    }
    return CDialogEx::OnCommand(wParam, lParam);
}
