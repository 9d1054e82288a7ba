#pragma once
// An invisible 1 x 1 dialog that keeps the UI thread in a modal loop while a started program runs.
// Its showing posts the owner's message (the go of the launch watcher); WM_CLOSE ends it.
#include "dialog.h"
#include "tillwork_resources.h"

class CDummyDlg : public CDialog {
public:
    explicit CDummyDlg(CWnd* parent = nullptr) : CDialog(tillwork::IDD_DUMMY, parent) {}

    CWnd* m_pOwnerWnd = nullptr;
    UINT m_nMessage = 0;
    int m_nParam = 0;
    CBrush m_keyBrush;

protected:
    BOOL OnInitDialog() override;
    void OnShowWindow(BOOL show, UINT status) override;
    void OnClose() override;
    CBrush* OnCtlColor(CDC*, CWnd*, UINT) override { return &m_keyBrush; }
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnHelpInfo(HELPINFO*) override { return TRUE; }
};
