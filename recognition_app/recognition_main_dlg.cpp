/*
 * Connects the recognition run to the measurement dialog. CreateViews builds the run once a camera
 * device exists. The run's callbacks execute on its worker: they draw each frame into the image
 * view, and they post the verdict and the decision back to this window as kFrameResult and
 * kDecided. The start/stop handler starts a run only when the dialog is not busy and the run
 * accepts; otherwise it sets the button back to the loop's real state. The halt, wait and resume
 * hooks forward to the run, so the base dialog can pause the loop around its own operations.
 */
#include "recognition_main_dlg.h"

#include "measure_messages.h"

using namespace measure_messages;

BEGIN_MESSAGE_MAP(CRecognitionMainDlg, CMeasureMainDlg)
ON_MESSAGE(kStartStop, &CRecognitionMainDlg::OnStartStop)
ON_MESSAGE(kFrameResult, &CRecognitionMainDlg::OnFrameResult)
ON_MESSAGE(kDecided, &CRecognitionMainDlg::OnDecided)
END_MESSAGE_MAP()

void CRecognitionMainDlg::CreateViews()
{
    CMeasureMainDlg::CreateViews();
    if (m_pCameraManager == nullptr || m_pCameraManager->device == nullptr)
        return;
    CMeasureImageView* view = m_pImageView;
    const HWND self = GetSafeHwnd();
    // The callbacks run on the worker thread and capture only the view pointer and the window
    // handle. The verdict reaches the menu dialog on the UI thread through PostMessage.
    m_pRun = std::make_unique<CRecognitionRun>(
        *m_pCameraManager->device, *m_pStabilizer,
        CRecognitionRun::Events{[view, self](RecognitionVerdict verdict, const MeasuredFrame& frame,
                                             const std::vector<StabilizedFace>& first) {
                                    ::PostMessage(self, kFrameResult, WPARAM(verdict), 0);
                                    view->DrawResults(frame.image.IsEmpty() ? nullptr : &frame.image, first);
                                },
                                [self] { ::PostMessage(self, kDecided, 0, 0); }});
}

void CRecognitionMainDlg::LayoutViews()
{
    CMeasureMainDlg::LayoutViews();
    CRect image;
    m_pImageView->GetWindowRect(&image);
    m_pMenuDlg->FitResultWidth(image.Width());
}

void CRecognitionMainDlg::HaltLoop()
{
    if (m_pRun)
        m_pRun->Halt();
}

void CRecognitionMainDlg::WaitLoopIdle()
{
    if (m_pRun)
        m_pRun->Stop();
}

// A run that decided while the loop was paused has ended: its button went back already.
void CRecognitionMainDlg::ResumeLoop(bool wasRunning)
{
    if (m_pRun)
        m_pRun->Resume(wasRunning && m_pImageView->RecognitionRunning());
}

LRESULT CRecognitionMainDlg::OnStartStop(WPARAM, LPARAM lParam)
{
    // lParam 1 is a press to start; any other value is a stop. When a start is refused, the button
    // is set back to whatever the loop really does.
    if (lParam == 1) {
        // A press posted before a stop began is handled inside its wait: the stop wins.
        if (!Busy() && m_pRun && m_pRun->Start())
            m_pMenuDlg->SetResult(CMeasureMenuDlg::kResultEmpty);
        else
            m_pImageView->ShowRecognitionRunning(LoopRunning());
        return 0;
    }
    m_pImageView->ShowRecognitionRunning(false);
    if (LoopRunning())
        StopMeasurement();
    return 0;
}

LRESULT CRecognitionMainDlg::OnFrameResult(WPARAM wParam, LPARAM)
{
    m_pMenuDlg->SetResult(int(wParam));
    return 0;
}

// The run decided: the button goes back as if pressed, unless the user's stop came first.
LRESULT CRecognitionMainDlg::OnDecided(WPARAM, LPARAM)
{
    if (!m_pImageView->RecognitionRunning())
        return 0;
    m_pImageView->ShowRecognitionRunning(false);
    PostMessage(kStartStop, 0, 0);
    return 0;
}
