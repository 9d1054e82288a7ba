#include "monitoring_main_dlg.h"

void CMonitoringMainDlg::CreateViews()
{
    CMeasureMainDlg::CreateViews();
    if (m_pCameraManager == nullptr || m_pCameraManager->device == nullptr)
        return;
    std::vector<RegisteredUser> users;
    for (const UserEntry& entry : m_users)
        users.push_back({entry.userId, CWideString(entry.name.c_str()), 0});
    CMeasureImageView* view = m_pImageView;
    m_pRun = std::make_unique<CMonitoringRun>(
        *m_pCameraManager->device, *m_pStabilizer, std::move(users),
        [view](const MeasuredFrame& frame) {
            view->DrawResults(frame.image.IsEmpty() ? nullptr : &frame.image, frame.faces);
        },
        clock);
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
    if (m_pRun)
        m_pRun->Finish();
}
