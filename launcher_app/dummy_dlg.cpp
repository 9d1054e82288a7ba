#include "dummy_dlg.h"

BOOL CDummyDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ModifyStyleEx(0, WS_EX_LAYERED);
    SetLayeredWindowAttributes(tillwork::kKeyColour, 0, LWA_COLORKEY);
    SetWindowPos(nullptr, 0, 0, 1, 1, SWP_NOMOVE | SWP_NOZORDER);
    return TRUE;
}

void CDummyDlg::OnShowWindow(BOOL show, UINT status)
{
    CDialog::OnShowWindow(show, status);
    if (show && m_pOwnerWnd)
        m_pOwnerWnd->PostMessage(m_nMessage, 0, m_nParam);
}

void CDummyDlg::OnClose() { EndDialog(0); }
