/*
 * Runs the program's main dialog, which owns the camera manager and registration model it creates
 * in OnInitDialog and deletes in OnDestroy. At init it copies the hand-off block (window size,
 * token, camera id) and starts the connect worker with Connect as its job. Showing the dialog
 * posts kStartConnect, whose first arrival runs the wait dialog modally; a later kStartConnect
 * whose wParam is that wait dialog's window lets the worker go. Connect opens the camera and sends
 * the mode's detection settings, and a failure shows its string and closes. The buttons open
 * registration, measurement and live view dialogs, which share the camera manager.
 */
#include "seelar_dlg.h"

#include <QIcon>
#include <QWidget>
#include <climits>
#include <cwchar>
#include <filesystem>
#include <memory>

#include "code_page.h"
#include "folders.h"
#include "live_view_dlg.h"
#include "measure_settings.h"
#include "monitoring_main_dlg.h"
#include "recognition_main_dlg.h"
#include "resources.h"
#include "regist_dlg.h"
#include "seelar_resources.h"
#include "settings_store.h"

namespace {

constexpr COLORREF kTransparent = RGB(255, 0, 255);
constexpr int kButtonWidth = 120, kButtonHeight = 24, kFirstButtonTop = 64, kButtonGap = 24;
constexpr int kDefaultWidth = 160, kDefaultHeight = 240;

}  // namespace

int32_t CSeelarDlg::ModeFromArguments(int argc, char** argv)
{
    // No argument, or a null one, gives mode 0.
    if (argc < 2 || argv[1] == nullptr)
        return 0;
    std::wstring text = win::NarrowToWide(argv[1], "UTF-8");
    // wcstol returns a long, which can be wider than 32 bits, so the value is clamped:
    // "5000000000" gives INT32_MAX. Text without leading digits gives 0.
    long value = std::wcstol(text.c_str(), nullptr, 10);
    return int32_t(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

CSeelarDlg::CSeelarDlg(int32_t mode, const std::wstring& folder, CWnd* parent)
    : CDialog(kTemplate, parent), m_nMode(mode)
{
    // Set in the constructor, so later relative paths in the dialog's life resolve in that folder.
    SetCurrentDir(folder);
}

BEGIN_MESSAGE_MAP(CSeelarDlg, CDialog)
ON_MESSAGE(CSeelarDlg::kStartConnect, &CSeelarDlg::OnStartConnect)
ON_BN_CLICKED(CSeelarDlg::kRegistButton, &CSeelarDlg::OnBnClickedRegist)
ON_BN_CLICKED(CSeelarDlg::kStartButton, &CSeelarDlg::OnBnClickedStart)
ON_BN_CLICKED(CSeelarDlg::kLiveViewButton, &CSeelarDlg::OnBnClickedLiveView)
END_MESSAGE_MAP()

BOOL CSeelarDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetProgramIcon();
    m_pCameraManager = new CCameraManager();
    m_pRegistModel = new CRegistModel();
    // Gives the layout a default of 160 by 240 before the block is copied over it.
    m_handoff.SetSize(kDefaultWidth, kDefaultHeight);
    // The portal is opened only when the block was copied.
    m_bHandoffCopied = CopyHandoffBlock(handoffName, &m_handoff);
    if (m_bHandoffCopied) {
        CProxyInfo proxy;
        proxy.type = 3;  // the system's proxy settings
        m_pCameraManager->OpenPortal(proxy);
    }
    InitControls();
    // The worker is only prepared here; it runs Connect once OnStartConnect calls Go.
    m_connectWorker.Start(
        &m_waitDlg, [this] { return Connect(); }, true);
    return TRUE;
}

void CSeelarDlg::SetProgramIcon()
{
    // The icon lies beside the button bitmap and is named from its id: kIconProgram 128 gives
    // "icon128.bmp".
    std::filesystem::path icon = std::filesystem::path(ui::BitmapPath(seelar::kBitmapButtons)).parent_path() /
                                 ("icon" + std::to_string(seelar::kIconProgram) + ".bmp");
    Widget()->setWindowIcon(QIcon(QString::fromStdString(icon.string())));
}

void CSeelarDlg::InitControls()
{
    SetWindowText(seelar::ModeTitle(m_nMode));
    m_bitmap.LoadBitmap(seelar::kBitmapButtons);
    const int ids[] = {kRegistButton, kStartButton, kLiveViewButton};
    // The three buttons draw from one shared bitmap, with magenta as the transparent colour.
    for (int i = 0; i < 3; ++i) {
        m_buttons[i].SubclassDlgItem(ids[i], this);
        m_buttons[i].m_pBitmap = &m_bitmap;
        m_buttons[i].m_clrTransparent = kTransparent;
    }
    LayoutControls();
    UpdateStartButton();
}

void CSeelarDlg::LayoutControls()
{
    // Buttons are centred and stacked: a width of 160 gives x = 80 - 60 = 20 and tops 64, 112 and
    // 160.
    const int width = m_handoff.Width(), height = m_handoff.Height();
    const int x = width / 2 - kButtonWidth / 2;
    int y = kFirstButtonTop;
    for (COrgBmpButton& button : m_buttons) {
        button.MoveWindow(x, y, kButtonWidth, kButtonHeight);
        y += kButtonHeight + kButtonGap;
    }
    SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
}

// Index 1 is the Start button.
void CSeelarDlg::UpdateStartButton() { m_buttons[1].EnableWindow(m_pRegistModel->HasRegisteredImage() > 0); }

void CSeelarDlg::OnShowWindow(BOOL show, UINT status)
{
    CDialog::OnShowWindow(show, status);
    // Posted rather than called, so the show finishes before the modal wait dialog starts.
    if (show)
        PostMessage(kStartConnect, 0, 0);
}

LRESULT CSeelarDlg::OnStartConnect(WPARAM wParam, LPARAM)
{
    // The null check keeps a wParam of 0 from matching a wait dialog that has no window.
    if (m_waitDlg.GetSafeHwnd() != nullptr && wParam == reinterpret_cast<WPARAM>(m_waitDlg.GetSafeHwnd())) {
        m_connectWorker.Go();
        return 0;
    }
    // Only the first start request is taken.
    if (m_bConnectStarted)
        return 0;
    m_bConnectStarted = true;
    // The token and its lifetime reach the camera manager before the worker connects.
    m_pCameraManager->accessToken = CWideString(m_handoff.AccessToken().c_str());
    m_pCameraManager->expiresIn = m_handoff.Lifetime();
    m_waitDlg.m_pOwnerWnd = this;
    m_waitDlg.m_nMessage = kStartConnect;
    m_waitDlg.m_nParam = 0;
    // Any result but 1 shows the string Connect chose; a missing string shows empty text.
    if (m_waitDlg.DoModal() != 1) {
        const wchar_t* text = ui::FindString(UINT(m_nErrorMessageId));
        MessageBox(text != nullptr ? text : L"", nullptr, MB_OK);
        PostMessage(WM_CLOSE, 0, 0);
    }
    return 0;
}

// On the connect worker, once the wait dialog has handed back.
BOOL CSeelarDlg::Connect()
{
    // Steps run in order and stop at the first failure, each leaving its own message id.
    if (m_pCameraManager->Connect(CWideString(m_handoff.CameraId().c_str())) != 0) {
        m_nErrorMessageId = seelar::kStringConnectFailed;
        return FALSE;
    }
    // Short-circuit: the detection settings are not sent when the device parameter failed.
    if (m_pCameraManager->SetDeviceParameter() != 0 || ApplyDetectionSettings() != 0) {
        m_nErrorMessageId = seelar::kStringSettingsFailed;
        return FALSE;
    }
    return TRUE;
}

int32_t CSeelarDlg::ApplyDetectionSettings()
{
    TavikW_Handle* handle = m_pCameraManager->Handle();
    // Size ranges are sent only when the thresholds returned 0.
    int32_t result = SendThresholds(handle, setting_param::ReadThresholds(m_nMode));
    if (result == 0)
        result = SendSizeRanges(handle, setting_param::ReadSizeRanges(m_nMode));
    if (result != 0)
        return result;
    auto a = setting_param::ReadAngles(m_nMode);  // body, hand, pet, face, face direction
    // The struct takes the last two in swapped order: a[4] (face direction) before a[3] (face).
    const TavikW_Angles angles{a[0], a[1], a[2], a[4], a[3]};
    uint8_t status = 0;
    const TavikW_Result sent = TavikW_SetAngles(handle, &angles, &status);
    return VisionOutcome(sent, status);
}

void CSeelarDlg::OnBnClickedRegist()
{
    CRegistDlg dialog(m_pCameraManager, m_pRegistModel, this);
    dialog.DoModal();
    // Registration may have added or removed the only face image, so Start is re-evaluated.
    UpdateStartButton();
}

void CSeelarDlg::OnBnClickedStart()
{
    std::unique_ptr<CMeasureMainDlg> dialog;
    // Mode 2 opens monitoring; every other mode opens recognition.
    if (m_nMode == 2)
        dialog = std::make_unique<CMonitoringMainDlg>(m_nMode, this);
    else
        dialog = std::make_unique<CRecognitionMainDlg>(m_nMode, this);
    dialog->m_pCameraManager = m_pCameraManager;
    std::vector<RegisteredUser> users;
    m_pRegistModel->ListUsers(&users);
    std::vector<UserEntry> entries;
    for (const RegisteredUser& user : users)
        entries.push_back({user.userId, CString(user.name.str())});
    dialog->SetUserList(entries);
    dialog->DoModal();
}

void CSeelarDlg::OnBnClickedLiveView()
{
    CLiveViewDlg view(this);
    view.m_pCameraManager = m_pCameraManager;
    view.DoModal();
}

void CSeelarDlg::OnClose()
{
    EndDialog(0);
    CDialog::OnClose();
}

void CSeelarDlg::OnDestroy()
{
    CDialog::OnDestroy();
    // The worker is stopped before the camera manager is deleted, since its Connect job uses that
    // object.
    ClearRunningByte(handoffName);
    m_connectWorker.Stop();
    delete m_pCameraManager;
    m_pCameraManager = nullptr;
    delete m_pRegistModel;
    m_pRegistModel = nullptr;
}
