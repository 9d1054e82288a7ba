/*
 * Runs the launcher's main window. OnInitDialog claims the per-user hand-off block, then builds
 * the login and launcher pages over one camera manager; the sign-in messages switch between the
 * pages. A launch writes the hand-off block, starts the chosen program and waits for it to become
 * input-idle. It then runs two modal dialogs in turn, each closed by a message posted through the
 * launch workers' hooks. Workers of earlier launches wait in m_reapers until they report their
 * program reaped. OnDestroy quits every worker before the pages and the block go.
 */
#include "tillwork_dlg.h"

#include <cstring>

#include "gdi.h"
#include "handoff_block.h"
#include "launcher_settings.h"
#include "message_box.h"
#include "resources.h"
#include "tillwork_resources.h"

using namespace tillwork;

namespace {

// The idle wait is a function-local static, built on first use, so SetIdleWait can replace it
// before any dialog exists; by default it calls the process's own WaitForInputIdle.
CTillworkDlg::IdleWait& IdleWaitSetting()
{
    static CTillworkDlg::IdleWait wait = [](win::StartedProcess& p, int ms) { return p.WaitForInputIdle(ms); };
    return wait;
}

// Bound in milliseconds handed to the idle wait by each LaunchProcess; 30000 unless SetIdleWait
// changed it.
int gIdleTimeoutMs = 30000;

}  // namespace

// Both settings are process-wide, so a replacement applies to every launch made after the call.
void CTillworkDlg::SetIdleWait(IdleWait wait, int timeoutMs)
{
    IdleWaitSetting() = std::move(wait);
    gIdleTimeoutMs = timeoutMs;
}

CTillworkDlg::CTillworkDlg(CWnd* parent)
    : CDialogEx(IDD_TILLWORK, parent), m_waitDlg(CWaitDlg::kTillworkTemplate, this), m_dummyDlg(this)
{
    // The key brush gets kKeyColour, RGB(255, 0, 255), before the dummy dialog has a window.
    m_dummyDlg.m_keyBrush.CreateSolidBrush(kKeyColour);
}

CTillworkDlg::~CTillworkDlg() = default;

BEGIN_MESSAGE_MAP(CTillworkDlg, CDialogEx)
ON_MESSAGE(WM_LOGGED_IN, &CTillworkDlg::OnLoginSucceeded)
ON_MESSAGE(WM_LOGGED_OUT, &CTillworkDlg::OnLoggedOut)
ON_MESSAGE(WM_LAUNCH_APP, &CTillworkDlg::OnLaunchApp)
ON_MESSAGE(WM_LAUNCH_GO, &CTillworkDlg::OnWaitGo)
ON_MESSAGE(WM_SHOW_LAUNCHER, &CTillworkDlg::OnShowLauncher)
ON_MESSAGE(WM_WATCH_ENDED, &CTillworkDlg::OnWatchEnded)
ON_MESSAGE(WM_PROGRAM_ENDED, &CTillworkDlg::OnProgramEnded)
ON_MESSAGE(WM_SHOW_PAGE, &CTillworkDlg::OnShowPage)
END_MESSAGE_MAP()

BOOL CTillworkDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    const HICON icon = ui::LoadIconResource(IDI_TILLWORK);
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);
    // One launcher per user: a second one would share the first one's hand-off block. The first may be
    // hidden behind a program it started, so the user is told why nothing shows.
    m_sharedMemory = win::SharedMemory::Create(handoff::BlockName(), handoff::kSize);
    // A null result ends the dialog with 0 before any page is built, which is why OnShowWindow
    // checks m_pLoginDlg.
    if (!m_sharedMemory) {
        ui::ShowMessageBox(nullptr, ui::FindString(IDS_ALREADY_RUNNING), nullptr, MB_OK | MB_ICONINFORMATION);
        EndDialog(0);
        return TRUE;
    }
    m_sharedMemory->ClearOnStopSignals();
    ProtectPelanoInfo();
    // The manager exists before CreatePages because both pages get this same pointer; OnDestroy
    // deletes it only after both pages are gone.
    m_pCameraManager = new CCameraManager(ReadServerNum());
    CreatePages();
    return TRUE;
}

void CTillworkDlg::CreatePages()
{
    m_pLoginDlg = new CLoginDlg(this);
    m_pLoginDlg->Create(IDD_LOGIN, this);
    m_pLoginDlg->m_pCameraManager = m_pCameraManager;
    m_pLoginDlg->ShowWindow(SW_SHOW);
    m_pLuncherDlg = new CLuncherDlg(this);
    m_pLuncherDlg->Create(IDD_LUNCHER, this);
    m_pLuncherDlg->ShowWindow(SW_HIDE);
    m_pLuncherDlg->m_pCameraManager = m_pCameraManager;

    CRect login, luncher;
    m_pLoginDlg->GetWindowRect(&login);
    m_pLuncherDlg->GetWindowRect(&luncher);
    // Each axis takes the larger page. For example, a 530x300 login page and a 528x310 launcher
    // page both become 530x310.
    const int width = std::max(login.Width(), luncher.Width()), height = std::max(login.Height(), luncher.Height());
    m_pLoginDlg->Layout(width, height);
    m_pLuncherDlg->Layout(width, height);
    m_pLoginDlg->MoveWindow(0, 0, width, height);
    m_pLuncherDlg->MoveWindow(0, 0, width, height);
    // SWP_NOMOVE keeps the position, so only the outer size changes: the page size plus one frame
    // width and the caption height.
    SetWindowPos(nullptr, 0, 0, width + GetSystemMetrics(SM_CXFRAME), height + GetSystemMetrics(SM_CYCAPTION),
                 SWP_NOMOVE | SWP_NOZORDER);
}

void CTillworkDlg::OnShowWindow(BOOL show, UINT status)
{
    CDialogEx::OnShowWindow(show, status);
    // The window layer shows every child page with the dialog's first showing, hidden or not: the
    // page of the state is settled once the dialog is up.
    if (show && m_pLoginDlg)
        PostMessage(WM_SHOW_PAGE, 0, 0);
}

LRESULT CTillworkDlg::OnShowPage(WPARAM, LPARAM)
{
    // The page shown depends only on m_bSignedIn, so the handler gives the same result whether it
    // is posted or called directly, as the sign-in handlers do.
    CDialog* shown = m_bSignedIn ? static_cast<CDialog*>(m_pLuncherDlg) : m_pLoginDlg;
    CDialog* hidden = m_bSignedIn ? static_cast<CDialog*>(m_pLoginDlg) : m_pLuncherDlg;
    hidden->ShowWindow(SW_HIDE);
    shown->ShowWindow(SW_SHOW);
    shown->SetFocus();
    return 0;
}

LRESULT CTillworkDlg::OnLoginSucceeded(WPARAM, LPARAM)
{
    // The sign-in is taken before the flag is set; OnClose relies on HasUntakenSignIn to catch a
    // sign-in that succeeded but was not yet taken.
    m_pLoginDlg->TakeSignIn();
    m_bSignedIn = 1;
    return OnShowPage(0, 0);
}

LRESULT CTillworkDlg::OnLoggedOut(WPARAM, LPARAM)
{
    m_bSignedIn = 0;
    // The whole block is zeroed on sign-out, so the access token written by the last launch does
    // not stay in shared memory.
    if (Block())
        std::memset(Block(), 0, handoff::kSize);
    return OnShowPage(0, 0);
}

void CTillworkDlg::OnClose()
{
    // Sign-out runs both for a taken sign-in and for one still waiting on the login page; the
    // dialog then ends with 1, not the 0 of the already-running case.
    if (m_bSignedIn || (m_pLoginDlg && m_pLoginDlg->HasUntakenSignIn())) {
        m_pLuncherDlg->SignOut();
        m_bSignedIn = 0;
        m_pLoginDlg->TakeSignIn();
    }
    EndDialog(1);
}

void CTillworkDlg::OnDestroy()
{
    CDialogEx::OnDestroy();
    // Workers quit first, because each was given the block's address at launch.
    if (m_launch)
        m_launch->Quit();
    for (auto& reaper : m_reapers)
        reaper->Quit();
    // Each page stops and joins its worker when its window goes.
    auto destroy = [](auto*& page) {
        if (page)
            page->DestroyWindow();
        delete page;
        page = nullptr;
    };
    destroy(m_pLoginDlg);
    destroy(m_pLuncherDlg);
    m_sharedMemory.reset();
    delete m_pCameraManager;
    m_pCameraManager = nullptr;
}

void CTillworkDlg::SettleLaunches()
{
    // The previous launch joins the reapers, whatever its state. A reaper that reports its program
    // reaped is quit and dropped; the rest stay for a later settle or for OnDestroy.
    if (m_launch)
        m_reapers.push_back(std::move(m_launch));
    std::erase_if(m_reapers, [](const std::unique_ptr<CLaunchWorkers>& w) {
        if (!w->Reaped())
            return false;
        w->Quit();
        return true;
    });
}

LRESULT CTillworkDlg::OnLaunchApp(WPARAM, LPARAM lParam)
{
    // lParam is the index of the chosen program on the launcher page.
    const CWideString commandLine = m_pLuncherDlg->CommandLine(int(lParam));
    if (!ProgramFileExists(commandLine) || !WriteSharedMemory()) {
        AfxMessageBox(IDS_APP_BROKEN);
        return 0;
    }
    if (!LaunchProcess(commandLine)) {
        AfxMessageBox(IDS_APP_BROKEN);
        return 0;
    }
    // The dummy dialog runs first and closes when OnWatchEnded posts WM_CLOSE. Only then does the
    // waiter start, and the wait dialog runs until OnProgramEnded posts kWaitEnd.
    m_dummyDlg.m_pOwnerWnd = this;
    m_dummyDlg.m_nMessage = WM_LAUNCH_GO;
    m_dummyDlg.m_nParam = 0;
    m_dummyDlg.DoModal();
    m_launch->StartWaiter(true);
    m_waitDlg.m_pOwnerWnd = this;
    m_waitDlg.m_nMessage = WM_LAUNCH_GO;
    m_waitDlg.m_nParam = 0;
    m_waitDlg.DoModal();
    return 0;
}

bool CTillworkDlg::WriteSharedMemory()
{
    const CCameraInfo* camera = m_pLuncherDlg->SelectedCamera();
    if (!camera)
        return false;
    // Without a block there is nothing to write, yet the launch still goes on.
    if (!Block())
        return true;
    CRect window;
    GetWindowRect(&window);
    return handoff::Write(Block(), {m_pCameraManager->accessToken, m_pCameraManager->expiresIn, camera->cameraId,
                                    window.Width(), window.Height()});
}

bool CTillworkDlg::LaunchProcess(const CWideString& commandLine)
{
    // Settling first moves any earlier launch out of m_launch before this one takes it.
    SettleLaunches();
    std::shared_ptr<win::StartedProcess> process = win::StartedProcess::Start(commandLine.str());
    // A failed start clears what WriteSharedMemory put in the block.
    if (!process) {
        if (Block())
            handoff::ClearAfterRun(Block());
        return false;
    }
    const HWND self = GetSafeHwnd();
    // The hooks hold only the window handle and post messages, so the dialog's handlers run in its
    // own message loop whichever thread fires them.
    m_launch = std::make_unique<CLaunchWorkers>(
        process, Block(),
        CLaunchWorkers::Hooks{[self](bool show) { ::PostMessage(self, WM_SHOW_LAUNCHER, show ? 1 : 0, 0); },
                              [self] { ::PostMessage(self, WM_WATCH_ENDED, 0, 0); },
                              [self] { ::PostMessage(self, WM_PROGRAM_ENDED, 0, 0); }});
    // Any result other than kIdle, a timeout included, counts as a failed launch.
    if (IdleWaitSetting()(*process, gIdleTimeoutMs) != win::StartedProcess::kIdle) {
        // Not killed: the program runs on and is reaped when it ends.
        if (Block())
            handoff::ClearAfterRun(Block());
        m_launch->StartWaiter(false);
        return false;
    }
    m_launch->StartWatcher();
    return true;
}

LRESULT CTillworkDlg::OnWaitGo(WPARAM, LPARAM)
{
    // m_launch is null when no launch was ever made.
    if (m_launch)
        m_launch->Go();
    return 0;
}

LRESULT CTillworkDlg::OnShowLauncher(WPARAM wParam, LPARAM)
{
    ShowWindow(wParam ? SW_SHOW : SW_HIDE);
    return 0;
}

LRESULT CTillworkDlg::OnWatchEnded(WPARAM, LPARAM)
{
    // The dummy dialog may not be running when this arrives, so its window is checked first.
    if (m_dummyDlg.GetSafeHwnd())
        m_dummyDlg.PostMessage(WM_CLOSE, 0, 0);
    return 0;
}

LRESULT CTillworkDlg::OnProgramEnded(WPARAM, LPARAM)
{
    // After a failed idle wait, StartWaiter(false) still ends in this message while no wait dialog
    // is up; the guard then does nothing.
    if (m_waitDlg.GetSafeHwnd())
        m_waitDlg.PostMessage(CWaitDlg::kWaitEnd, 0, 1);
    return 0;
}
