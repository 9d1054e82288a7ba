// Individual recognition: each run, started with button 1037, shows "?" until the stabilizer has
// settled the first face, then OK or NG, and ends by itself. The worker only posts its verdicts and
// the decision; the UI thread alone switches the button, starts a run (only with the loop stopped and
// idle) and stops one (only while it runs).
#pragma once
#include <memory>

#include "measure_main_dlg.h"
#include "recognition_run.h"

class CRecognitionMainDlg : public CMeasureMainDlg {
public:
    using CMeasureMainDlg::CMeasureMainDlg;
    bool LoopRunning() const override { return m_pRun != nullptr && m_pRun->IsRunning(); }

protected:
    void CreateViews() override;
    void LayoutViews() override;
    void HaltLoop() override;
    void WaitLoopIdle() override;
    void ResumeLoop(bool wasRunning) override;
    void EndLoop() override { m_pRun.reset(); }
    LRESULT OnStartStop(WPARAM wParam, LPARAM lParam);
    LRESULT OnFrameResult(WPARAM wParam, LPARAM lParam);
    LRESULT OnDecided(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    std::unique_ptr<CRecognitionRun> m_pRun;
};
