#include "monitoring_main_dlg.h"

#include <filesystem>

#include "measure_messages.h"
#include "native_path.h"
#include "resources.h"
#include "seelar_resources.h"

BEGIN_MESSAGE_MAP(CMonitoringMainDlg, CMeasureMainDlg)
ON_MESSAGE(measure_messages::kPresenceLinesLost, &CMonitoringMainDlg::OnPresenceLinesLost)
END_MESSAGE_MAP()

void CMonitoringMainDlg::CreateViews()
{
    CMeasureMainDlg::CreateViews();
    if (m_pCameraManager == nullptr || m_pCameraManager->device == nullptr)
        return;
    std::vector<RegisteredUser> users;
    for (const UserEntry& entry : m_users)
        users.push_back({entry.userId, CWideString(entry.name.c_str()), 0});
    CMeasureImageView* view = m_pImageView;
    const HWND self = GetSafeHwnd();
    m_pRun = std::make_unique<CMonitoringRun>(
        *m_pCameraManager->device, *m_pStabilizer, std::move(users),
        [view](const MeasuredFrame& frame) {
            view->DrawResults(frame.image.IsEmpty() ? nullptr : &frame.image, frame.faces);
        },
        [self] { ::PostMessage(self, measure_messages::kPresenceLinesLost, 0, 0); }, clock);
}

// Monitoring starts with the first show only: the run refuses a second start.
void CMonitoringMainDlg::OnShowWindow(BOOL show, UINT status)
{
    CMeasureMainDlg::OnShowWindow(show, status);
    if (show && m_pRun)
        m_pRun->Start();
}

void CMonitoringMainDlg::HaltLoop()
{
    if (m_pRun)
        m_pRun->Halt();
}

void CMonitoringMainDlg::WaitLoopIdle()
{
    if (m_pRun)
        m_pRun->Stop();
}

void CMonitoringMainDlg::ResumeLoop(bool wasRunning)
{
    if (m_pRun)
        m_pRun->Resume(wasRunning);
}

void CMonitoringMainDlg::OnLoopClosed()
{
    if (!m_pRun)
        return;
    m_pRun->Finish();
    if (m_pRun->Log().LostLines() > 0)
        TellLinesLost();
}

LRESULT CMonitoringMainDlg::OnPresenceLinesLost(WPARAM, LPARAM)
{
    if (m_pRun)
        TellLinesLost();
    return 0;
}

// Once a run; marked before the box shows, since its modal loop may handle the worker's notice.
void CMonitoringMainDlg::TellLinesLost()
{
    if (m_bLossTold)
        return;
    m_bLossTold = true;
    const std::filesystem::path path =
        std::filesystem::absolute(win::NativePath(m_pRun->Log().RunningLogPath())).lexically_normal();
    const wchar_t* format = ui::FindString(seelar::kStringPresenceLogUnwritable);
    CString text;
    text.Format(format != nullptr ? format : L"%ls\n%u", win::WidePath(path.string()).c_str(),
                unsigned(m_pRun->Log().LostLines()));
    MessageBox(text, nullptr, MB_OK | MB_ICONEXCLAMATION);
}
