#include "dummy_dlg.h"

BOOL CDummyDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Never the active window: the started program's window is, and the launcher's again after it.
    ModifyStyleEx(0, WS_EX_LAYERED | WS_EX_NOACTIVATE);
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
