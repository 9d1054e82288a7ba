#pragma once
// The login page: e-mail address and password, the two remember boxes and the sign-in button. The
// sign-in (portal, token, camera list) runs on the page's worker behind the wait dialog; the edits are
// read on the UI thread when the wait dialog hands back, before the worker's go. The remembered password
// comes from the secret store off the UI thread: the window never waits on the store. A store that has
// not answered has not said that nothing is remembered: only the user's own untick forgets a password.
#include "camera_manager.h"
#include "controls.h"
#include "dialog.h"
#include "org_bmp_button.h"
#include "range_edit.h"
#include "secret_store.h"
#include "wait_dlg.h"
#include "workers.h"

class CLoginDlg : public CDialog {
public:
    explicit CLoginDlg(CWnd* parent = nullptr);

    // Places the controls for the main dialog's common page size.
    void Layout(int width, int height);
    // A sign-in that has finished at the portal and whose 0x2401 the main dialog has not taken yet: its
    // token is valid there, so a close that comes in between (the user's close may overtake a posted
    // message) signs out all the same.
    bool HasUntakenSignIn() const { return m_untakenSignIn; }
    void TakeSignIn() { m_untakenSignIn = false; }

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
    void OnSavePasswordClicked();
    LRESULT OnPasswordFound(WPARAM answered, LPARAM lookup);
    LRESULT OnPasswordKept(WPARAM outcome, LPARAM save);
    DECLARE_MESSAGE_MAP()

private:
    void RestoreFields();
    void SaveFields();
    // Looks the remembered password of the address up in the store; the answer comes as WM_PASSWORD_FOUND.
    void LookUpPassword(const std::wstring& email);
    // The worker's operation: TRUE when signed in with the camera list fetched.
    BOOL SignIn();
    // Positions the controls with the e-mail edit's top-left corner at (x, y).
    void PlaceFrom(int x, int y);

    COperationsWorker m_worker;
    bool m_untakenSignIn = false;
    CWideString m_email;  // the edits' texts at the go
    CWideString m_password;

    // The last look-up, kept until the page ends so that a prompt of it is dismissed then; its number (an
    // answer of an earlier one is stale); whether its answer is still wanted (a sign-in makes it moot);
    // what it found; the e-mail edit's text it was started with.
    std::unique_ptr<SecretStoreCall> m_lookup;
    LPARAM m_lookups = 0;
    bool m_lookupWanted = false;
    std::shared_ptr<std::optional<std::wstring>> m_found;
    CWideString m_restoredEmail;
    // The remember-password box: clicked by the user since the look-up started; unticked by the page
    // because the store gave no password (none found, or no answer in time), which forgets nothing.
    bool m_passwordBoxByUser = false;
    bool m_passwordUnknown = false;
    // The store's part of the last save, that save's number (an answer of an earlier one is stale), the
    // address its password goes under, and whether the user was told that it was not remembered.
    std::unique_ptr<SecretStoreCall> m_keep;
    LPARAM m_saves = 0;
    std::wstring m_keptEmail;
    bool m_toldNotKept = false;
};
