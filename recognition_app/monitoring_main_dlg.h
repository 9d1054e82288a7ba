// Access monitoring: the loop runs from the first show until the close, drawing every tracked face
// with its label and keeping the presence log; the close stops the loop before the log is finished.
// At the start the user is told which files earlier runs left were recovered into the Log folder, which
// notes of an interrupted copy were set aside unfollowed, and that another program keeps the presence
// log of this folder when one does. When the running log refuses a write the user is told at once (once
// a run, with the log's path) while monitoring goes on; at the close the user is told where the lines it
// still refused were kept, and how many lines reached no file at all.
#pragma once
#include <memory>

#include "measure_main_dlg.h"
#include "monitoring_run.h"

class CMonitoringMainDlg : public CMeasureMainDlg {
public:
    using CMeasureMainDlg::CMeasureMainDlg;
    bool LoopRunning() const override { return m_pRun != nullptr && m_pRun->IsRunning(); }
    // The log's clock (tests set it before the dialog runs).
    CPresenceLog::Clock clock = [] { return std::time(nullptr); };

protected:
    void CreateViews() override;
    void OnShowWindow(BOOL show, UINT status) override;
    void HaltLoop() override;
    void WaitLoopIdle() override;
    void ResumeLoop(bool wasRunning) override;
    void EndLoop() override { m_pRun.reset(); }
    void OnLoopClosed() override;
    LRESULT OnPresenceLogRefused(WPARAM wParam, LPARAM lParam);
    LRESULT OnPresenceLogStarted(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // The string's text with the path and the number, as the string table gives them.
    void Tell(unsigned stringId, const std::wstring& path, size_t lines = 0);
    // The string's text with the files from the first not told yet, one a line; nothing when none is left.
    void TellList(unsigned stringId, const std::vector<std::wstring>& files, size_t from);
    void TellUnfinished(const std::vector<CPresenceLog::UnfinishedMove>& moves, size_t from);

    std::unique_ptr<CMonitoringRun> m_pRun;
};
