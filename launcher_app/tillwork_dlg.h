#pragma once
// The launcher's main dialog: hosts the login page and the launcher page over one camera manager, owns
// the hand-off block and starts, hides behind and watches the program picked on the launcher page.
#include <functional>
#include <memory>
#include <vector>

#include "camera_manager.h"
#include "dialog.h"
#include "dummy_dlg.h"
#include "launch_workers.h"
#include "login_dlg.h"
#include "luncher_dlg.h"
#include "process.h"
#include "shared_memory.h"
#include "wait_dlg.h"

class CTillworkDlg : public CDialogEx {
public:
    explicit CTillworkDlg(CWnd* parent = nullptr);
    ~CTillworkDlg() override;

    // The wait until a started program's window is ready: 30000 ms through the process start's report.
    // Tests shorten the time or put another wait in its place.
    using IdleWait = std::function<win::StartedProcess::IdleResult(win::StartedProcess&, int timeoutMs)>;
    static void SetIdleWait(IdleWait wait, int timeoutMs);

    CLoginDlg* m_pLoginDlg = nullptr;
    CLuncherDlg* m_pLuncherDlg = nullptr;
    CCameraManager* m_pCameraManager = nullptr;
    CWaitDlg m_waitDlg;
    CDummyDlg m_dummyDlg;
    std::unique_ptr<win::SharedMemory> m_sharedMemory;
    BYTE m_bSignedIn = 0;

protected:
    BOOL OnInitDialog() override;
    void OnShowWindow(BOOL show, UINT status) override;
    void OnClose() override;
    void OnDestroy() override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnHelpInfo(HELPINFO*) override { return TRUE; }
    LRESULT OnLoginSucceeded(WPARAM, LPARAM);
    LRESULT OnLoggedOut(WPARAM, LPARAM);
    LRESULT OnLaunchApp(WPARAM, LPARAM);
    LRESULT OnWaitGo(WPARAM, LPARAM);
    LRESULT OnShowLauncher(WPARAM, LPARAM);
    LRESULT OnWatchEnded(WPARAM, LPARAM);
    LRESULT OnProgramEnded(WPARAM, LPARAM);
    LRESULT OnShowPage(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void CreatePages();
    // Fills the hand-off block; false when the launch must not go on (message 1200).
    bool WriteSharedMemory();
    // Starts the program and waits until it is ready; false when it failed (the block is cleared).
    bool LaunchProcess(const CWideString& commandLine);
    // The workers of earlier launches: those done are joined, those still reaping a program are kept.
    void SettleLaunches();
    uint8_t* Block() const { return m_sharedMemory ? m_sharedMemory->data() : nullptr; }

    std::unique_ptr<CLaunchWorkers> m_launch;
    std::vector<std::unique_ptr<CLaunchWorkers>> m_reapers;
};
