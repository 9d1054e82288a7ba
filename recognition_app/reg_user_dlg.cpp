/*
 * Runs the registration dialog's user page. It lays out a two-column list and five bitmap buttons,
 * and it mirrors a user listing into the list, keeping each user's id as item data. It keeps the
 * buttons' enabled state in step with the selection, the number of users and the image count.
 * Clicks and selection changes are not acted on here: they are posted to the parent with this
 * page's window handle as wParam.
 */
#include "reg_user_dlg.h"

#include "seelar_resources.h"

namespace {

constexpr COLORREF kTransparent = RGB(255, 0, 255);
constexpr int kButtonIds[] = {CRegUserDlg::kAddButton, CRegUserDlg::kRenameButton, CRegUserDlg::kDeleteButton,
                              CRegUserDlg::kDeleteAllButton, CRegUserDlg::kRegisterButton};
constexpr int kButtonWidth = 120, kButtonHeight = 24, kListHeight = 300;

CString Count(int32_t count)
{
    CString text;
    text.Format(L"%d", count);
    return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CRegUserDlg, CDialogEx)
ON_NOTIFY(NM_CLICK, CRegUserDlg::kList, &CRegUserDlg::OnListClick)
ON_NOTIFY(LVN_ITEMCHANGED, CRegUserDlg::kList, &CRegUserDlg::OnListItemChanged)
END_MESSAGE_MAP()

BOOL CRegUserDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    m_bitmap.LoadBitmap(seelar::kBitmapButtons);
    // The count 5 matches kButtonIds and m_buttons. Index 4 is the register button, which Layout
    // places apart from the other four.
    for (int i = 0; i < 5; ++i) {
        m_buttons[i].SubclassDlgItem(kButtonIds[i], this);
        m_buttons[i].m_pBitmap = &m_bitmap;
        m_buttons[i].m_clrTransparent = kTransparent;
    }
    m_list.SubclassDlgItem(kList, this);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    m_list.InsertColumn(0, L"名前", LVCFMT_LEFT, 120);
    m_list.InsertColumn(1, L"データ数", LVCFMT_LEFT, 96);
    for (int id : {kRenameButton, kDeleteButton, kDeleteAllButton, kRegisterButton})
        Button(id)->EnableWindow(FALSE);
    Layout();
    return TRUE;
}

void CRegUserDlg::Layout()
{
    // The list is sized to exactly its two columns, plus the edge and the vertical scroll bar
    // metrics and 4 pixels to spare. With the columns at 120 and 96, that is 220 plus the two
    // metrics.
    const int listWidth = m_list.GetColumnWidth(0) + m_list.GetColumnWidth(1) + GetSystemMetrics(SM_CXEDGE) +
                          GetSystemMetrics(SM_CXVSCROLL) + 4;
    m_list.MoveWindow(16, 8, listWidth, kListHeight);
    const int x = 16 + listWidth + 8;
    int y = 8;
    for (int i = 0; i < 4; ++i) {
        m_buttons[i].MoveWindow(x, y, kButtonWidth, kButtonHeight);
        y += kButtonHeight + 8;
    }
    // The register button sits 16 pixels under the list, centred beneath it. The dialog is then
    // resized to enclose the button column plus a 30 pixel right margin and a 16 pixel bottom
    // margin.
    const int registerTop = 8 + kListHeight + 16;
    m_buttons[4].MoveWindow(16 + listWidth / 2 - kButtonWidth / 2, registerTop, kButtonWidth, kButtonHeight);
    SetWindowPos(nullptr, 0, 0, x + kButtonWidth + 30, registerTop + kButtonHeight + 16, SWP_NOMOVE | SWP_NOZORDER);
}

void CRegUserDlg::InsertUser(int item, const RegisteredUser& user)
{
    m_list.InsertItem(item, user.name.str().c_str());
    // The id passes through intptr_t, so a negative id keeps its sign when SetImageCount,
    // GetSelectedUserIds and MarkedUserId read it back.
    m_list.SetItemData(item, UINT_PTR(intptr_t(user.userId)));
    m_list.SetItemText(item, 1, Count(user.imageCount));
}

void CRegUserDlg::FillUserList(const std::vector<RegisteredUser>& users)
{
    const int count = m_list.GetItemCount();
    const int wanted = int(users.size());
    // When the counts match, only names are compared. The item data and the count column of
    // existing rows are left as they are, so this relies on the same users sitting at the same
    // places.
    if (count == wanted) {
        for (int i = 0; i < count; ++i)
            if (m_list.GetItemText(i, 0) != CString(users[i].name.str().c_str()))
                m_list.SetItemText(i, 0, users[i].name.str().c_str());
    } else if (count < wanted) {
        // Rows are only appended at the end, so the saved mark still names the same row after the
        // inserts.
        const int mark = m_list.GetSelectionMark();
        for (int i = count; i < wanted; ++i)
            InsertUser(i, users[i]);
        m_list.SetSelectionMark(mark);
    } else {
        m_list.DeleteAllItems();
        for (int i = 0; i < wanted; ++i)
            InsertUser(i, users[i]);
    }
    if (wanted > 0) {
        Button(kDeleteAllButton)->EnableWindow(TRUE);
        // Add stays enabled while there is room for another user; at m_nMaxUsers users it is
        // disabled. Rename, Delete and Register keep whatever state the last click gave them.
        Button(kAddButton)->EnableWindow(wanted < m_nMaxUsers);
    } else {
        Button(kAddButton)->EnableWindow(TRUE);
        for (int id : {kRenameButton, kDeleteButton, kDeleteAllButton, kRegisterButton})
            Button(id)->EnableWindow(FALSE);
    }
}

void CRegUserDlg::SetImageCount(int32_t userId, int32_t count)
{
    for (int i = 0; i < m_list.GetItemCount(); ++i)
        if (int32_t(intptr_t(m_list.GetItemData(i))) == userId)
            m_list.SetItemText(i, 1, Count(count));
    // Register is enabled here regardless of the selection and is turned off only when the count
    // equals m_nMaxImages. The click handler adds the single-selection check.
    Button(kRegisterButton)->EnableWindow(count != m_nMaxImages);
}

std::vector<int32_t> CRegUserDlg::GetSelectedUserIds() const
{
    std::vector<int32_t> ids;
    for (int i = m_list.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = m_list.GetNextItem(i, LVNI_SELECTED))
        ids.push_back(int32_t(intptr_t(m_list.GetItemData(i))));
    return ids;
}

int32_t CRegUserDlg::MarkedUserId() const
{
    const int mark = m_list.GetSelectionMark();
    // The selection mark, not the selection, names the user. With several rows selected, this is
    // the row the mark was last moved to.
    return mark < 0 ? -1 : int32_t(intptr_t(m_list.GetItemData(mark)));
}

void CRegUserDlg::Notify(UINT message, LPARAM lParam)
{
    if (CWnd* owner = GetParent())
        owner->PostMessage(message, reinterpret_cast<WPARAM>(GetSafeHwnd()), lParam);
}

BOOL CRegUserDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    // Add, Rename, Delete and Delete All have consecutive ids, so id - kAddButton gives request
    // codes 0 to 3, the values the parent switches on.
    if (HIWORD(wParam) == BN_CLICKED && id >= kAddButton && id <= kDeleteAllButton) {
        Notify(kUserRequest, id - kAddButton);
        return TRUE;
    }
    if (HIWORD(wParam) == BN_CLICKED && id == kRegisterButton) {
        Notify(kRegisterRequest, 0);
        return TRUE;
    }
    return CDialogEx::OnCommand(wParam, lParam);
}

void CRegUserDlg::OnListClick(NMHDR* header, LRESULT* result)
{
    const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
    const int selected = m_list.GetSelectedCount();
    // The mark follows the click only when exactly one row ends up selected. With none selected it
    // is cleared; with several it stays where it was.
    if (selected == 1 && click->iItem >= 0)
        m_list.SetSelectionMark(click->iItem);
    else if (selected == 0)
        m_list.SetSelectionMark(-1);
    Notify(kUserSelected, selected);
    Button(kDeleteButton)->EnableWindow(selected > 0);
    Button(kRenameButton)->EnableWindow(selected == 1);
    const int mark = m_list.GetSelectionMark();
    // A user is full when the row's count text equals the formatted maximum, for example "10" when
    // m_nMaxImages is 10. Register then stays off.
    const bool full = mark >= 0 && m_list.GetItemText(mark, 1) == Count(m_nMaxImages);
    Button(kRegisterButton)->EnableWindow(selected == 1 && !full);
    *result = 0;
}

void CRegUserDlg::OnListItemChanged(NMHDR* header, LRESULT* result)
{
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // Every change to a real row moves the mark there, including a row that was just deselected.
    // The parent then receives the new selected count.
    if (change->iItem >= 0)
        m_list.SetSelectionMark(change->iItem);
    Notify(kUserSelected, m_list.GetSelectedCount());
    *result = 0;
}
