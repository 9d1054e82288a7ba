// The registration dialog's user page: the list of users (name, number of face images, the id as item
// data) and the user buttons. Its requests go to the registration dialog as messages with the page's
// window as wParam.
#pragma once
#include <vector>

#include "dialog.h"
#include "org_bitmap.h"
#include "org_bmp_button.h"
#include "org_list_ctrl.h"
#include "reg_user_info_mngr.h"

class CRegUserDlg : public CDialogEx {
public:
    static constexpr UINT kTemplate = 190;
    static constexpr int kAddButton = 1027, kRenameButton = 1028, kDeleteButton = 1029, kDeleteAllButton = 1030;
    static constexpr int kList = 1031, kRegisterButton = 1032;
    static constexpr UINT kUserRequest = 0x3900;  // lParam: button id - kAddButton
    static constexpr UINT kRegisterRequest = 0x3901;
    static constexpr UINT kUserSelected = 0x3902;  // lParam: number of selected users

    CRegUserDlg(int32_t maxUsers, int32_t maxImages)
        : CDialogEx(kTemplate), m_nMaxUsers(maxUsers), m_nMaxImages(maxImages)
    {
    }

    // Names of items at the same place are replaced, missing users appended, and a shorter listing
    // rebuilds the list.
    void FillUserList(const std::vector<RegisteredUser>& users);
    void SetImageCount(int32_t userId, int32_t count);
    std::vector<int32_t> GetSelectedUserIds() const;
    // The user id of the selection mark; -1 when none.
    int32_t MarkedUserId() const;
    COrgListCtrl& List() { return m_list; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnHelpInfo(HELPINFO*) override { return FALSE; }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnListClick(NMHDR* header, LRESULT* result);
    void OnListItemChanged(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void Layout();
    void Notify(UINT message, LPARAM lParam);
    CWnd* Button(int id) { return GetDlgItem(id); }
    void InsertUser(int item, const RegisteredUser& user);

    int32_t m_nMaxUsers;
    int32_t m_nMaxImages;
    COrgListCtrl m_list;
    COrgBitmap m_bitmap;
    COrgBmpButton m_buttons[5];
};
