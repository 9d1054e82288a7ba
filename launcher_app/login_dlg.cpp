#include "login_dlg.h"

#include "credential_file.h"
#include "launcher_settings.h"
#include "message_box.h"
#include "page_layout.h"
#include "resources.h"
#include "tillwork_resources.h"

using namespace tillwork;

namespace {

CWideString LoadText(UINT id, const CWideString& fallback)
{
    const wchar_t* text = ui::FindString(id);
    return text ? CWideString(text) : fallback;
}

CWideString EditText(const CWnd& edit)
{
    CString text;
    edit.GetWindowText(text);
    return CWideString(static_cast<const std::wstring&>(text));
}

}  // namespace

CLoginDlg::CLoginDlg(CWnd* parent)
    : CDialog(IDD_LOGIN, parent), m_loginButton(1), m_waitDlg(CWaitDlg::kTillworkTemplate, this)
{
}

BEGIN_MESSAGE_MAP(CLoginDlg, CDialog)
ON_BN_CLICKED(IDC_LOGIN, &CLoginDlg::OnBnClickedLogin)
ON_BN_CLICKED(IDC_SAVE_PASSWORD, &CLoginDlg::OnSavePasswordClicked)
ON_MESSAGE(WM_LOGIN_GO, &CLoginDlg::OnLoginGo)
ON_MESSAGE(WM_PASSWORD_FOUND, &CLoginDlg::OnPasswordFound)
ON_MESSAGE(WM_PASSWORD_KEPT, &CLoginDlg::OnPasswordKept)
END_MESSAGE_MAP()

void CLoginDlg::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_EMAIL, m_emailEdit);
    DDX_Control(dx, IDC_PASSWORD, m_passwordEdit);
    DDX_Control(dx, IDC_SAVE_EMAIL, m_saveEmailCheck);
    DDX_Control(dx, IDC_SAVE_PASSWORD, m_savePasswordCheck);
    DDX_Control(dx, IDC_LOGIN, m_loginButton);
}

BOOL CLoginDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    RestoreFields();
    m_worker.Start(&m_waitDlg, [this] { return SignIn(); });
    return TRUE;
}

void CLoginDlg::OnDestroy()
{
    CDialog::OnDestroy();
    // A prompt of the store still on the screen goes with the program.
    m_lookup.reset();
    m_keep.reset();
    m_worker.Stop();
    m_buttonBitmap.DeleteObject();
}

void CLoginDlg::RestoreFields()
{
    m_emailEdit.SetCueBanner(LoadText(IDS_CUE_EMAIL, L"").text);
    m_passwordEdit.SetCueBanner(LoadText(IDS_CUE_PASSWORD, L"").text);
    CWideString email, password;
    ReadLuncherParam(&email, &password);
    const int32_t saveEmail = LoadSaveLoginName(), savePassword = LoadSavePassword();
    if (saveEmail != 0)
        m_emailEdit.SetWindowText(email.text);
    m_saveEmailCheck.SetCheck(saveEmail);
    if (savePassword != 0)
        m_passwordEdit.SetWindowText(password.text);
    m_savePasswordCheck.SetCheck(savePassword);
    // Only the old form of the file gives the password; else it is in the secret store.
    if (savePassword != 0 && !password.IsNotEmpty())
        LookUpPassword(email.str());

    m_buttonBitmap.LoadBitmap(IDB_BUTTON);
    m_loginButton.m_pBitmap = &m_buttonBitmap;
    m_loginButton.m_clrTransparent = kKeyColour;

    // Natural size: the page fits its controls with margins.
    const int t = LetterWidth(this);
    m_emailEdit.MoveWindow(16, 24, 20 * t, RectOf(m_emailEdit).Height());
    PlaceFrom(16, 24);
    const CRect passwordRect = RectOf(m_passwordEdit), buttonRect = RectOf(m_loginButton);
    SetWindowPos(nullptr, 0, 0, GetSystemMetrics(SM_CXFRAME) + passwordRect.right + 16,
                 GetSystemMetrics(SM_CYFRAME) + buttonRect.bottom + 24, SWP_NOMOVE | SWP_NOZORDER);
}

void CLoginDlg::LookUpPassword(const std::wstring& email)
{
    auto found = std::make_shared<std::optional<std::wstring>>();
    const HWND page = GetSafeHwnd();
    m_found = found;
    m_restoredEmail = EditText(m_emailEdit);
    m_passwordBoxByUser = false;
    m_lookupWanted = true;
    m_lookup = std::make_unique<SecretStoreCall>(
        [found, portal = CredentialPortal(), email](GCancellable* cancellable) {
            *found = LookupSecret(portal, email, cancellable);
        },
        [page, lookup = ++m_lookups](bool answered) { ::PostMessage(page, WM_PASSWORD_FOUND, answered, lookup); });
}

LRESULT CLoginDlg::OnPasswordFound(WPARAM answered, LPARAM lookup)
{
    if (lookup != m_lookups || !m_lookupWanted)
        return 0;
    m_lookupWanted = !answered;  // an answer may still come after none in time
    const std::wstring password = answered ? m_found->value_or(L"") : std::wstring();
    // What the user typed or ticked meanwhile stays as it is.
    if (EditText(m_passwordEdit).IsNotEmpty() || !(EditText(m_emailEdit) == m_restoredEmail) || m_passwordBoxByUser)
        return 0;
    // The box says whether a password is there to remember; one the store did not give is not forgotten.
    m_savePasswordCheck.SetCheck(password.empty() ? 0 : 1);
    m_passwordUnknown = password.empty();
    m_passwordEdit.SetWindowText(password.c_str());
    return 0;
}

void CLoginDlg::OnSavePasswordClicked()
{
    m_passwordBoxByUser = true;
    m_passwordUnknown = false;
}

void CLoginDlg::PlaceFrom(int x, int y)
{
    const CRect email = RectOf(m_emailEdit);
    m_emailEdit.MoveWindow(x, y, email.Width(), email.Height());
    const CRect emailCheck = RectOf(m_saveEmailCheck);
    m_saveEmailCheck.MoveWindow(x + 8, y + email.Height() + 4, emailCheck.Width(), emailCheck.Height());
    const int passwordTop = RectOf(m_saveEmailCheck).bottom + 16;
    m_passwordEdit.MoveWindow(x, passwordTop, email.Width(), email.Height());
    const CRect passwordCheck = RectOf(m_savePasswordCheck);
    m_savePasswordCheck.MoveWindow(x + 8, passwordTop + email.Height() + 4, passwordCheck.Width(),
                                   passwordCheck.Height());
    m_loginButton.MoveWindow(x + email.Width() / 2 - 60, RectOf(m_savePasswordCheck).bottom + 24, 120, 24);
}

void CLoginDlg::Layout(int width, int height)
{
    CRect own;
    GetWindowRect(&own);
    PlaceFrom(width / 2 - own.Width() / 2 + 16, height / 2 - own.Height() / 2 + 24);
    const CRect button = RectOf(m_loginButton);
    m_loginButton.MoveWindow(width / 2 - button.Width() / 2, button.top, button.Width(), button.Height());
}

void CLoginDlg::OnBnClickedLogin()
{
    m_waitDlg.m_pOwnerWnd = this;
    m_waitDlg.m_nMessage = WM_LOGIN_GO;
    m_waitDlg.m_nParam = 0;
    if (m_waitDlg.DoModal() == 1) {
        m_untakenSignIn = true;
        GetParent()->PostMessage(WM_LOGGED_IN, 0, 0);
        SaveFields();
    } else {
        MessageBox(m_errorText.text, nullptr, MB_OK);
    }
}

LRESULT CLoginDlg::OnLoginGo(WPARAM, LPARAM)
{
    m_email = EditText(m_emailEdit);
    m_password = EditText(m_passwordEdit);
    m_worker.Go();
    return 0;
}

BOOL CLoginDlg::SignIn()
{
    int32_t result = m_pCameraManager->OpenPortal(CProxyInfo());
    if (result == 0)
        result = m_pCameraManager->Login(ReadAppId(), m_email, m_password);
    if (result == 0) {
        m_pCameraManager->cameras.clear();
        result = CPortalClient::GetCameraList(m_pCameraManager->accessToken, &m_pCameraManager->cameras,
                                              m_pCameraManager->portal);
        if (result == 1000)
            result = 0;
    }
    m_password = CWideString();
    if (result == 0)
        return TRUE;
    m_errorText = LoadText(result == -1401 ? IDS_LOGIN_FAILED : IDS_NOT_REACHABLE, m_errorText);
    return FALSE;
}

void CLoginDlg::SaveFields()
{
    const int32_t saveEmail = m_saveEmailCheck.GetCheck() == 1 ? 1 : 0;
    const bool passwordBox = m_savePasswordCheck.GetCheck() == 1;
    // A box the page unticked for want of a password from the store leaves the store and the setting be.
    const bool leaveStore = m_passwordUnknown;
    const int32_t savePassword = leaveStore ? LoadSavePassword() : passwordBox ? 1 : 0;
    const CWideString email = saveEmail ? EditText(m_emailEdit) : CWideString();
    const CWideString password = passwordBox ? EditText(m_passwordEdit) : CWideString();
    PasswordToKeep toKeep;
    WriteLuncherParam(email, password, &toKeep);
    SaveRememberStates(saveEmail, savePassword);
    m_emailEdit.SetWindowText(email.text);
    m_passwordEdit.SetWindowText(password.text);

    // A prompt of the look-up stays on the screen: the store's part below waits for it.
    if (m_lookup)
        m_lookup->Drop();
    m_lookupWanted = false;
    m_keep.reset();
    m_toldNotKept = false;
    m_keptEmail = toKeep.email;
    ++m_saves;
    if (leaveStore)
        return;
    auto kept = std::make_shared<bool>(false);
    const HWND page = GetSafeHwnd();
    m_keep = std::make_unique<SecretStoreCall>(
        [kept, toKeep](GCancellable* cancellable) { *kept = KeepPassword(toKeep, cancellable); },
        [kept, page, save = m_saves, wanted = passwordBox](bool answered) {
            const WPARAM outcome = !wanted || (answered && *kept) ? kPasswordKept
                                   : answered                     ? kPasswordRefused
                                                                  : kPasswordUnanswered;
            ::PostMessage(page, WM_PASSWORD_KEPT, outcome, save);
        });
}

LRESULT CLoginDlg::OnPasswordKept(WPARAM outcome, LPARAM save)
{
    if (save != m_saves)
        return 0;
    if (outcome == kPasswordKept) {
        if (!m_toldNotKept)
            return 0;
        // Kept after all (the store answered after the bound): the settings say so again, and a page the
        // user is not on shows it, as it would after a start.
        m_toldNotKept = false;
        SaveRememberStates(LoadSaveLoginName(), 1);
        if (!IsWindowVisible()) {
            m_savePasswordCheck.SetCheck(1);
            LookUpPassword(m_keptEmail);
        }
        return 0;
    }
    if (m_toldNotKept)
        return 0;  // refused after no answer in time: told already
    // A password the store did not take (or has not taken in time) is not remembered: the box and the
    // settings say so, so that the next start does not show the box ticked over an empty field. A page
    // the user is back on keeps what it shows; the message tells.
    m_toldNotKept = true;
    SaveRememberStates(LoadSaveLoginName(), 0);
    if (!IsWindowVisible()) {
        m_savePasswordCheck.SetCheck(0);
        m_passwordEdit.SetWindowText(L"");
    }
    MessageBox(LoadText(IDS_PASSWORD_NOT_KEPT, L"").text, nullptr, MB_OK);
    return 0;
}
