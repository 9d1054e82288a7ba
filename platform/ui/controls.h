// The controls the programs use, over Qt widgets (owner-drawn buttons, statics and up-downs are drawn
// by the layer itself).
#pragma once

#include <memory>

#include "window.h"

class CButton : public CWnd {
public:
    BOOL Create(const wchar_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetCheck() const;
    void SetCheck(int check);
};

class CStatic : public CWnd {
public:
    BOOL Create(const wchar_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    // SS_ICON statics show the icon at their top-left corner.
    HICON SetIcon(HICON icon);
    HICON GetIcon() const;
};

class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void GetSel(int& start, int& end) const;
    void ReplaceSel(const wchar_t* text);
    void SetLimitText(UINT max);
    // The grey hint shown while the edit is empty (and, unless showWhenFocused, not focused).
    BOOL SetCueBanner(const wchar_t* text, BOOL showWhenFocused = FALSE);

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CHeaderCtrl {
public:
    explicit CHeaderCtrl(const CWnd* list) : list_(list) {}
    int GetItemCount() const;

private:
    const CWnd* list_;
};

class CListCtrl : public CWnd {
public:
    CListCtrl();
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int InsertColumn(int column, const wchar_t* heading, int format = LVCFMT_LEFT, int width = -1);
    int GetColumnWidth(int column) const;
    BOOL SetColumnWidth(int column, int width);
    int InsertItem(int item, const wchar_t* text);
    BOOL SetItemText(int item, int subItem, const wchar_t* text);
    CString GetItemText(int item, int subItem) const;
    BOOL SetItemData(int item, UINT_PTR data);
    UINT_PTR GetItemData(int item) const;
    BOOL DeleteItem(int item);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    int GetSelectedCount() const;
    // LVNI_SELECTED: the next selected item after start (-1 starts at the top); -1 when none.
    int GetNextItem(int start, UINT flags) const;
    UINT GetItemState(int item, UINT mask) const;
    BOOL SetItemState(int item, UINT state, UINT mask);
    int GetSelectionMark() const;
    int SetSelectionMark(int item);
    DWORD SetExtendedStyle(DWORD style);
    DWORD GetExtendedStyle() const;
    BOOL EnsureVisible(int item, BOOL partialOk);
    CHeaderCtrl* GetHeaderCtrl() { return &header_; }
    // Item rectangles in the list's client coordinates (below the header).
    BOOL GetItemRect(int item, RECT* rect, int code) const;
    BOOL GetSubItemRect(int item, int subItem, int code, CRect& rect) const;

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CHeaderCtrl header_;
};

class CComboBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // CBS_SORT places the string in order (case-insensitive, after the equal ones); returns its index.
    int AddString(const wchar_t* text);
    int InsertString(int index, const wchar_t* text);
    int DeleteString(int index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    void GetLBText(int index, CString& text) const;
    int SetItemData(int index, UINT_PTR data);
    UINT_PTR GetItemData(int index) const;
};

class CTabCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int InsertItem(int item, const wchar_t* text);
    int GetItemCount() const;
    int GetCurSel() const;
    int SetCurSel(int item);
    BOOL DeleteAllItems();
    // larger FALSE: the display area (where pages go) of a window rectangle; TRUE: the other way round.
    // Also as TCM_ADJUSTRECT; TCM_GETCURSEL and TCM_SETCURSEL answer as the calls above.
    void AdjustRect(BOOL larger, RECT* rect);

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CSpinButtonCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    CWnd* SetBuddy(CWnd* buddy);
    void SetRange32(int lower, int upper);
    void GetRange32(int& lower, int& upper) const;
    int SetPos32(int pos);
    // With a buddy the position is the buddy's number (clamped), as the control reads it back. The buddy
    // shows thousands separators unless UDS_NOTHOUSANDS.
    int GetPos32() const;

protected:
    // UDM_SETRANGE32 / UDM_GETRANGE32 / UDM_SETPOS32 / UDM_GETPOS32 as the calls above.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
};

class CScrollBar : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetScrollRange(int min, int max, BOOL redraw = TRUE);
    void GetScrollRange(int* min, int* max) const;
    int SetScrollPos(int pos, BOOL redraw = TRUE);
    int GetScrollPos() const;
    // SIF_RANGE, SIF_PAGE, SIF_POS; SIF_TRACKPOS reads where the thumb is dragged to.
    BOOL SetScrollInfo(const SCROLLINFO* info, BOOL redraw = TRUE);
    BOOL GetScrollInfo(SCROLLINFO* info, UINT mask = SIF_ALL) const;
};
