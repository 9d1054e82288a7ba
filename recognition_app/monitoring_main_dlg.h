// Access monitoring: the loop runs from the first show until the close, drawing every tracked face
// with its label and keeping the presence log; the close stops the loop before the log is finished.
// When presence lines are lost because the running log cannot be written, the user is told once, with
// the log's path and the number of lines lost: as soon as the first is dropped, or at the close.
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
    LRESULT OnPresenceLinesLost(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void TellLinesLost();

    std::unique_ptr<CMonitoringRun> m_pRun;
    bool m_bLossTold = false;
};
