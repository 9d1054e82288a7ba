/*
 * Adds access monitoring to the measurement dialog. CreateViews builds a CMonitoringRun from the
 * registered users that draws each frame into the image view and posts refusals back to this
 * window. The first show starts the run and posts kPresenceLogStarted, whose handler reports what
 * the log's start found. The halt, wait and resume hooks pass straight to the run. OnLoopClosed
 * finishes the log and reports only what was added after those start findings, one message box
 * each through Tell.
 */
#include "monitoring_main_dlg.h"

#include "measure_messages.h"
#include "resources.h"
#include "seelar_resources.h"

BEGIN_MESSAGE_MAP(CMonitoringMainDlg, CMeasureMainDlg)
ON_MESSAGE(measure_messages::kPresenceLogRefused, &CMonitoringMainDlg::OnPresenceLogRefused)
ON_MESSAGE(measure_messages::kPresenceLogStarted, &CMonitoringMainDlg::OnPresenceLogStarted)
END_MESSAGE_MAP()

void CMonitoringMainDlg::CreateViews()
{
    CMeasureMainDlg::CreateViews();
    // Without a camera device no run is made, and every hook below then does nothing because
    // m_pRun stays empty.
    if (m_pCameraManager == nullptr || m_pCameraManager->device == nullptr)
        return;
    std::vector<RegisteredUser> users;
    for (const UserEntry& entry : m_users)
        users.push_back({entry.userId, CWideString(entry.name.c_str()), 0});
    CMeasureImageView* view = m_pImageView;
    const HWND self = GetSafeHwnd();
    // The frame callback runs on the worker and draws into the view directly; the refusal callback
    // only posts to this window's handle, so its box appears on the UI thread.
    m_pRun = std::make_unique<CMonitoringRun>(
        *m_pCameraManager->device, *m_pStabilizer, std::move(users),
        [view](const MeasuredFrame& frame) {
            view->DrawResults(frame.image.IsEmpty() ? nullptr : &frame.image, frame.faces);
        },
        [self] { ::PostMessage(self, measure_messages::kPresenceLogRefused, 0, 0); }, clock);
}

// Monitoring starts with the first show only: the run refuses a second start.
void CMonitoringMainDlg::OnShowWindow(BOOL show, UINT status)
{
    CMeasureMainDlg::OnShowWindow(show, status);
    // The findings are reported through a posted message, so they are shown after this show has
    // been handled.
    if (show && m_pRun && m_pRun->Start())
        PostMessage(measure_messages::kPresenceLogStarted, 0, 0);
}

LRESULT CMonitoringMainDlg::OnPresenceLogStarted(WPARAM, LPARAM)
{
    if (!m_pRun)
        return 0;
    // Every list starts at 0 here: everything the start found is new to the user.
    TellList(seelar::kStringPresenceLogRecovered, m_pRun->Found().recovered, 0);
    TellList(seelar::kStringPresenceNoteSetAside, m_pRun->Found().setAside, 0);
    TellUnfinished(m_pRun->Found().unfinished, 0);
    TellList(seelar::kStringPresenceLogTooLarge, m_pRun->Found().tooLarge, 0);
    if (m_pRun->Found().folderHeldByAnother)
        Tell(seelar::kStringPresenceLogInUse, m_pRun->Log().OpenedLogPath());
    return 0;
}

void CMonitoringMainDlg::TellList(unsigned stringId, const std::vector<std::wstring>& files, size_t from)
{
    std::wstring names;
    for (size_t i = from; i < files.size(); ++i)
        names += (names.empty() ? L"" : L"\n") + files[i];
    if (!names.empty())
        Tell(stringId, names);
}

void CMonitoringMainDlg::TellUnfinished(const std::vector<CPresenceLog::UnfinishedMove>& moves, size_t from)
{
    std::vector<std::wstring> lines;
    for (size_t i = from; i < moves.size(); ++i)
        lines.push_back(moves[i].spare + L"\n  → " + moves[i].folder);
    TellList(seelar::kStringPresenceMoveUnfinished, lines, 0);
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
    // Finish pauses the worker before closing the log, so the lists below are read with no worker
    // touching them.
    m_pRun->Finish();
    const CPresenceLog& log = m_pRun->Log();
    // Taken from another program that ended meanwhile: what it left was recovered then.
    TellList(seelar::kStringPresenceLogRecovered, log.RecoveredFiles(), m_pRun->Found().recovered.size());
    TellList(seelar::kStringPresenceNoteSetAside, log.SetAsideNotes(), m_pRun->Found().setAside.size());
    TellUnfinished(log.UnfinishedMoves(), m_pRun->Found().unfinished.size());
    TellList(seelar::kStringPresenceLogTooLarge, log.TooLargeFiles(), m_pRun->Found().tooLarge.size());
    // Only when lines were kept aside are their places listed, one per line, with the count.
    if (log.SpareLines() > 0) {
        std::wstring places;
        for (const std::wstring& place : log.SparePlaces())
            places += (places.empty() ? L"" : L"\n") + place;
        Tell(seelar::kStringPresenceLinesKept, places, log.SpareLines());
    }
    // Lines that reached no file are reported with the writing path and their count.
    if (log.LostLines() > 0)
        Tell(seelar::kStringPresenceLogUnwritable, log.WritingPath(), log.LostLines());
}

// The worker posts this once a run and goes on while the box shows: its lines wait for the log.
LRESULT CMonitoringMainDlg::OnPresenceLogRefused(WPARAM, LPARAM)
{
    if (m_pRun)
        Tell(seelar::kStringPresenceLogRefused, m_pRun->Log().WritingPath());
    return 0;
}

void CMonitoringMainDlg::Tell(unsigned stringId, const std::wstring& path, size_t lines)
{
    // A missing string falls back to showing the path, then the count on its own line.
    const wchar_t* format = ui::FindString(stringId);
    CString text;
    // The path goes in as %ls and the count as unsigned, in that order, for whatever format the
    // table gives.
    text.Format(format != nullptr ? format : L"%ls\n%u", path.c_str(), unsigned(lines));
    MessageBox(text, nullptr, MB_OK | MB_ICONEXCLAMATION);
}
