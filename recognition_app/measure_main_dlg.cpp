/*
 * Hosts the measurement dialog's three child views and orders everything that must wait for the
 * measurement loop. A stop, a settings change and a close each set m_bBusy, halt the loop on the
 * UI thread and run the modal wait dialog. The wait dialog posts the same message back with its
 * own window as wParam, and that second arrival hands the real work (waiting for the loop to go
 * idle, or applying settings) to the operations worker through m_operation. Requests that arrive
 * while busy are dropped. On destroy the loop and the worker end before the children and the
 * stabilizer go.
 */
#include "measure_main_dlg.h"

#include "measure_messages.h"
#include "measure_settings.h"
#include "resources.h"
#include "seelar_resources.h"
#include "setting_dlg.h"

using namespace measure_messages;

void CMeasureMainDlg::RegisterResources()
{
    ui::DialogTemplate t;
    t.id = kTemplate;
    t.style = WS_POPUP | WS_CAPTION;  // no system menu, so no close box
    t.cx = 790;
    t.cy = 440;
    ui::RegisterDialogTemplate(t);
    CMeasureMenuDlg::RegisterResources();
    CMeasureTabDlg::RegisterResources();
    CMeasureImageView::RegisterResources();
}

CMeasureMainDlg::CMeasureMainDlg(int32_t mode, CWnd* parent) : CDialog(kTemplate, parent), m_nMode(mode) {}

BEGIN_MESSAGE_MAP(CMeasureMainDlg, CDialog)
ON_MESSAGE(kStopAndClose, &CMeasureMainDlg::OnStopAndClose)
ON_MESSAGE(kSettings, &CMeasureMainDlg::OnSettings)
ON_MESSAGE(kShowImageView, &CMeasureMainDlg::OnShowImageView)
END_MESSAGE_MAP()

void CMeasureMainDlg::SetUserList(const std::vector<UserEntry>& users)
{
    m_users = users;
    if (m_pImageView != nullptr)
        m_pImageView->SetUserList(users);
}

BOOL CMeasureMainDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(seelar::ModeTitle(m_nMode));
    // Created before the views and before the worker starts, since ApplySettings on the worker
    // uses it.
    m_pStabilizer = CreateStabilizer(m_nMode);
    CreateViews();
    // The worker runs whatever m_operation holds when Go is called, and answers FALSE while
    // nothing has been set.
    m_operations.Start(&m_waitDlg, [this] { return m_operation ? m_operation() : FALSE; });
    return TRUE;
}

void CMeasureMainDlg::CreateViews()
{
    // Every mode but 2 is a recognition dialog: the flag goes to the menu and gives the image view
    // its start/stop button.
    const bool recognition = m_nMode != 2;
    m_pMenuDlg = new CMeasureMenuDlg(recognition, this);
    m_pMenuDlg->Create(CMeasureMenuDlg::kTemplate, this);
    m_pMenuDlg->ShowWindow(SW_SHOW);
    m_pTabDlg = new CMeasureTabDlg(this);
    m_pTabDlg->Create(CMeasureTabDlg::kTemplate, this);
    m_pTabDlg->ShowWindow(SW_SHOW);
    m_pTabDlg->Select();
    m_pTabDlg->SetFocus();
    m_pImageView = new CMeasureImageView(m_nMode, recognition, this);
    m_pImageView->Create(CMeasureImageView::kTemplate, this);
    m_pImageView->ShowWindow(SW_SHOW);
    // Users stored by an earlier SetUserList reach the view here, so the list may be set before
    // the dialog runs.
    m_pImageView->SetUserList(m_users);
    LayoutViews();
    m_settings = ReadSettingRecord(m_nMode);
}

void CMeasureMainDlg::LayoutViews()
{
    auto rectOf = [this](CWnd* child) {
        CRect r;
        child->GetWindowRect(&r);
        ScreenToClient(&r);
        return r;
    };
    // Each child is measured in client coordinates. The menu goes to the top left, the image view
    // sits below it shifted left by half an edge width, and the tab strip goes to the image's
    // right with the same top. The tab strip's right edge becomes the width of the menu and the
    // window: a 1024-wide image at x = -1 with a 300-wide tab strip gives 1323.
    CRect menu = rectOf(m_pMenuDlg);
    m_pMenuDlg->MoveWindow(0, 0, menu.Width(), menu.Height());
    menu = rectOf(m_pMenuDlg);
    CRect image = rectOf(m_pImageView);
    m_pImageView->MoveWindow(-(GetSystemMetrics(SM_CXEDGE) / 2), menu.bottom, image.Width(), image.Height());
    image = rectOf(m_pImageView);
    const CRect tab = rectOf(m_pTabDlg);
    m_pTabDlg->MoveWindow(image.right, image.top, tab.Width(), tab.Height());
    const int width = rectOf(m_pTabDlg).right;
    m_pMenuDlg->Resize(width);
    m_pMenuDlg->MoveWindow(0, 0, width, menu.Height());
    // The window is sized from the client extent it needs plus the frame, caption and edge
    // metrics.
    SetWindowPos(nullptr, 0, 0, GetSystemMetrics(SM_CXFRAME) + width,
                 GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYEDGE) + image.bottom + 3,
                 SWP_NOMOVE | SWP_NOZORDER);
}

bool CMeasureMainDlg::FromWaitDialog(WPARAM wParam) const
{
    // A hand-back carries the wait dialog's window in wParam. A request posted with wParam 0, as
    // OnStopRequest does, never matches, and nothing matches while the wait dialog is closed.
    return m_waitDlg.GetSafeHwnd() != nullptr && wParam == reinterpret_cast<WPARAM>(m_waitDlg.GetSafeHwnd());
}

INT_PTR CMeasureMainDlg::RunWaitDialog(UINT message)
{
    m_waitDlg.m_pOwnerWnd = this;
    m_waitDlg.m_nMessage = message;
    m_waitDlg.m_nParam = 0;
    return m_waitDlg.DoModal();
}

void CMeasureMainDlg::StopMeasurement()
{
    // Busy is forced on during the wait, so a close or settings request arriving meanwhile is
    // dropped. It is then restored to the caller's value, because OnSettings and OnClose call this
    // while already busy.
    const bool wasBusy = m_bBusy;
    m_bBusy = true;
    HaltLoop();
    // The wait dialog posts kStopAndClose back with its window, and OnStopAndClose hands that to
    // the worker as WaitLoopIdle.
    RunWaitDialog(kStopAndClose);
    m_bBusy = wasBusy;
}

LRESULT CMeasureMainDlg::OnStopAndClose(WPARAM wParam, LPARAM)
{
    if (FromWaitDialog(wParam)) {
        m_operation = [this] {
            WaitLoopIdle();
            return TRUE;
        };
        m_operations.Go();
        return 0;
    }
    if (m_bBusy)
        return 0;
    m_bBusy = true;
    StopMeasurement();
    // Busy is cleared before WM_CLOSE is posted, since OnClose drops a close that arrives while
    // busy.
    m_bBusy = false;
    PostMessage(WM_CLOSE);
    return 0;
}

void CMeasureMainDlg::OnStopRequest() { PostMessage(kStopAndClose, 0, 0); }

// The loop stops first, whoever asks for the close (the stop button, the window manager, a posted
// WM_CLOSE); a close while a stop, the settings or another close are in progress is ignored.
void CMeasureMainDlg::OnClose()
{
    if (m_bBusy || m_waitDlg.GetSafeHwnd() != nullptr)
        return;
    // Not cleared again: the dialog ends here, so nothing later may start.
    m_bBusy = true;
    if (LoopRunning())
        StopMeasurement();
    OnLoopClosed();
    EndDialog(0);
    CDialog::OnClose();
}

LRESULT CMeasureMainDlg::OnSettings(WPARAM wParam, LPARAM)
{
    if (FromWaitDialog(wParam)) {
        m_operation = [this] { return ApplySettings(); };
        m_operations.Go();
        return 0;
    }
    if (m_bBusy)
        return 0;
    m_bBusy = true;
    // Recorded before the stop, so ResumeLoop restarts the loop only when it was running at the
    // time the settings were asked for.
    const bool wasRunning = LoopRunning();
    StopMeasurement();
    CSettingDlg dialog(m_nMode, this);
    dialog.m_record = m_settings;
    // Only a result of 1 takes the edited record; any other result leaves the settings untouched,
    // and the loop still resumes below.
    if (dialog.DoModal() == 1) {
        m_settings = dialog.m_record;
        if (RunWaitDialog(kSettings) != 1) {
            // Each step the devices took was stored and none after the refused one was sent: the store
            // holds what they run with, and the next settings dialog shows that, not values never taken.
            m_settings = ReadSettingRecord(m_nMode);
            const wchar_t* text = ui::FindString(UINT(m_nErrorMessageId));
            MessageBox(text != nullptr ? text : L"", nullptr, MB_OK);
        }
    }
    ResumeLoop(wasRunning);
    m_bBusy = false;
    return 0;
}

// On the operations worker, with the loop idle.
BOOL CMeasureMainDlg::ApplySettings()
{
    // Cleared first, so the id OnSettings reads after this run belongs to this run alone.
    m_nErrorMessageId = 0;
    if (m_pCameraManager == nullptr ||
        ApplyMeasureSettings(m_pCameraManager->Handle(), *m_pStabilizer, m_settings, m_nMode) != 0) {
        m_nErrorMessageId = seelar::kStringSettingsFailed;
        return FALSE;
    }
    return TRUE;
}

LRESULT CMeasureMainDlg::OnShowImageView(WPARAM, LPARAM)
{
    m_pImageView->ShowWindow(SW_SHOW);
    return 0;
}

void CMeasureMainDlg::OnDestroy()
{
    CDialog::OnDestroy();
    // The loop and the operations worker end before the children and the stabilizer are deleted,
    // since ApplySettings on the worker uses the stabilizer.
    EndLoop();
    m_operations.Stop();
    // Each child window is destroyed before its object is deleted; a child never created is
    // skipped.
    for (CDialog* child : std::initializer_list<CDialog*>{m_pMenuDlg, m_pTabDlg, m_pImageView}) {
        if (child != nullptr) {
            child->DestroyWindow();
            delete child;
        }
    }
    m_pMenuDlg = nullptr;
    m_pTabDlg = nullptr;
    m_pImageView = nullptr;
    DeleteStabilizer(m_pStabilizer);
    m_pStabilizer = nullptr;
}
