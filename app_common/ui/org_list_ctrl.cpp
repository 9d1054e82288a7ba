/*
 * Owner-drawn list rows whose colours follow the text of the second column, with column resizing
 * from the header blocked and every key press or release sent on to the parent instead of the
 * list. OnSetFont makes the control measure its rows again, and MeasureItem gives the row height
 * from the current font. DrawItem fills each row, then draws every column's text in the row's
 * colours.
 */
#include "org_list_ctrl.h"

BEGIN_MESSAGE_MAP(COrgListCtrl, CListCtrl)
ON_MESSAGE(WM_SETFONT, &COrgListCtrl::OnSetFont)
END_MESSAGE_MAP()

BOOL COrgListCtrl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // A null header gives code 0, which falls to the default handling.
    switch (header ? header->code : 0) {
    case HDN_BEGINTRACKA:
    case HDN_BEGINTRACKW:
    case HDN_DIVIDERDBLCLICKA:
    case HDN_DIVIDERDBLCLICKW:
        *result = 1;  // the columns keep the widths the dialog gave them
        return TRUE;
    default:
        return CListCtrl::OnNotify(wParam, lParam, result);
    }
}

BOOL COrgListCtrl::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) {
        if (CWnd* parent = GetParent())
            parent->PostMessage(msg->message, msg->wParam, msg->lParam);
        // The message becomes WM_NULL and TRUE is returned, so the list never acts on the key and
        // its selection stays put. The key is swallowed even when there is no parent to post it
        // to.
        msg->message = WM_NULL;
        return TRUE;
    }
    return CListCtrl::PreTranslateMessage(msg);
}

LRESULT COrgListCtrl::OnSetFont(WPARAM wParam, LPARAM lParam)
{
    // The font is kept so that the rows are measured with it.
    CListCtrl::DefWindowProc(WM_SETFONT, wParam, lParam);
    CRect window;
    GetWindowRect(&window);
    WINDOWPOS pos{GetSafeHwnd(),
                  nullptr,
                  0,
                  0,
                  window.Width(),
                  window.Height(),
                  SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER};
    // A WM_WINDOWPOSCHANGED with the current size makes an owner-drawn fixed list ask for its row
    // height again, so MeasureItem runs with the new font.
    SendMessage(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    return 0;
}

void COrgListCtrl::MeasureItem(MEASUREITEMSTRUCT* item)
{
    CClientDC dc(this);
    CFont* font = CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0)));
    if (font)
        dc.SelectObject(font);
    // The height of the text in the list's font plus one pixel, such as 17 for a 16-pixel extent.
    item->itemHeight = static_cast<UINT>(dc.GetTextExtent(CString(L"List")).cy + 1);
}

void COrgListCtrl::DrawItem(DRAWITEMSTRUCT* item)
{
    CDC* dc = CDC::FromHandle(item->hDC);
    int row = static_cast<int>(item->itemID);
    int columns = GetHeaderCtrl()->GetItemCount();
    COLORREF back, text;
    // A focused but unselected row is drawn highlighted too.
    if (item->itemState & (ODS_SELECTED | ODS_FOCUS)) {
        back = GetSysColor(COLOR_HIGHLIGHT);
        text = GetSysColor(COLOR_HIGHLIGHTTEXT);
    } else if (IsWindowEnabled()) {
        back = GetSysColor(COLOR_WINDOW);
        CString verdict = columns >= 2 ? GetItemText(row, 1) : CString();
        // Only the exact texts "NG" (red) and "OK" (blue) colour a row; the comparison is
        // case-sensitive, so "ok" keeps the window text colour.
        text = verdict == L"NG" ? RGB(255, 0, 0) : verdict == L"OK" ? RGB(0, 0, 255) : GetSysColor(COLOR_WINDOWTEXT);
    } else {
        back = GetSysColor(COLOR_BTNFACE);
        text = GetSysColor(COLOR_WINDOWTEXT);
    }
    CRect whole(item->rcItem);
    dc->FillSolidRect(whole, back);
    // The texts are drawn in the DC's background mode: their cells take the row's colour, never another.
    dc->SetBkColor(back);
    dc->SetTextColor(text);
    // The focus rectangle goes under the texts, drawn over the filled row.
    if (item->itemState & ODS_FOCUS)
        dc->DrawFocusRect(&whole);
    for (int column = 0; column < columns; ++column) {
        CRect cell;
        // Columns without a label rectangle are skipped; each cell's text is inset by one pixel on
        // each side.
        if (!GetSubItemRect(row, column, LVIR_LABEL, cell))
            continue;
        cell.DeflateRect(1, 1);
        dc->DrawText(GetItemText(row, column), &cell, 0);
    }
}
