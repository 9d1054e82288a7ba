#pragma once
// The login page: e-mail address and password, the two remember boxes and the sign-in button. The
// sign-in (portal, token, camera list) runs on the page's worker behind the wait dialog; the edits are
// read on the UI thread when the wait dialog hands back, before the worker's go.
#include "camera_manager.h"
#include "controls.h"
#include "dialog.h"
#include "org_bmp_button.h"
#include "range_edit.h"
#include "wait_dlg.h"
#include "workers.h"

class CLoginDlg : public CDialog {
public:
    explicit CLoginDlg(CWnd* parent = nullptr);

    // Places the controls for the main dialog's common page size.
    void Layout(int width, int height);

    CCameraManager* m_pCameraManager = nullptr;
    COrgEdit m_emailEdit;
    COrgEdit m_passwordEdit;
    CButton m_saveEmailCheck;
    CButton m_savePasswordCheck;
    COrgBmpButton m_loginButton;
    CBitmap m_buttonBitmap;
    CWaitDlg m_waitDlg;
    CWideString m_errorText;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override { OnBnClickedLogin(); }
    void OnCancel() override {}
    BOOL OnHelpInfo(HELPINFO*) override { return TRUE; }
    void OnDestroy() override;
    void OnBnClickedLogin();
    LRESULT OnLoginGo(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void RestoreFields();
    void SaveFields();
    // The worker's operation: TRUE when signed in with the camera list fetched.
    BOOL SignIn();
    // Positions the controls with the e-mail edit's top-left corner at (x, y).
    void PlaceFrom(int x, int y);

    COperationsWorker m_worker;
    CWideString m_email;  // the edits' texts at the go
    CWideString m_password;
};
