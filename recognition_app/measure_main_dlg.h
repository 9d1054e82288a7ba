// The frame of both measurement dialogs: the menu strip, the tab strip and the image view, the
// stabilizer of the mode, its settings record, the measurement loop that the derived dialog runs and
// the operations worker behind the wait dialog. Nothing that touches the camera or the stabilizer
// starts before the loop has been stopped and seen idle; the UI thread waits for that inside the wait
// dialog, so it keeps handling what the worker posts meanwhile.
#pragma once
#include <functional>
#include <vector>

#include "camera_manager.h"
#include "dialog.h"
#include "measure_image_view.h"
#include "measure_menu_dlg.h"
#include "measure_tab_dlg.h"
#include "setting_record.h"
#include "stabilizer_bridge.h"
#include "wait_dlg.h"
#include "workers.h"

class CMeasureMainDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 130;

    // The templates and strings of the dialog and its three children.
    static void RegisterResources();

    explicit CMeasureMainDlg(int32_t mode, CWnd* parent = nullptr);

    CCameraManager* m_pCameraManager = nullptr;  // borrowed from the main dialog

    // Before the dialog runs: the registered users, for the view's labels and the presence log.
    void SetUserList(const std::vector<UserEntry>& users);

    int32_t Mode() const { return m_nMode; }
    CMeasureMenuDlg* MenuDlg() const { return m_pMenuDlg; }
    CMeasureTabDlg* TabDlg() const { return m_pTabDlg; }
    CMeasureImageView* ImageView() const { return m_pImageView; }
    const SettingRecord& Settings() const { return m_settings; }
    // Whether the measurement loop runs (UI thread).
    virtual bool LoopRunning() const = 0;
    // Closed as the stop button closes it: the dialog has no close box.
    void OnStopRequest() override;

protected:
    BOOL OnInitDialog() override;
    // The three children and the settings record; the derived dialog then starts its loop.
    virtual void CreateViews();
    virtual void LayoutViews();
    // Clears run, then waits behind the wait dialog until the loop is idle.
    virtual void StopMeasurement();
    // A stop, the settings or a close in progress: nothing else may start meanwhile.
    bool Busy() const { return m_bBusy; }

    // The derived dialog's loop. HaltLoop clears run on the UI thread; WaitLoopIdle runs on the
    // operations worker; EndLoop joins the worker.
    virtual void HaltLoop() = 0;
    virtual void WaitLoopIdle() = 0;
    virtual void ResumeLoop(bool wasRunning) = 0;
    virtual void EndLoop() = 0;
    // On WM_CLOSE once the loop has stopped, before the dialog ends.
    virtual void OnLoopClosed() {}

    void OnClose() override;
    void OnDestroy() override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnHelpInfo(HELPINFO*) override { return FALSE; }
    LRESULT OnStopAndClose(WPARAM wParam, LPARAM lParam);
    LRESULT OnSettings(WPARAM wParam, LPARAM lParam);
    LRESULT OnShowImageView(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    CMeasureMenuDlg* m_pMenuDlg = nullptr;
    CMeasureTabDlg* m_pTabDlg = nullptr;
    CMeasureImageView* m_pImageView = nullptr;
    StabilizerBlock* m_pStabilizer = nullptr;
    std::vector<UserEntry> m_users;
    int32_t m_nMode;

private:
    // The hand-back of the wait dialog carries its window.
    bool FromWaitDialog(WPARAM wParam) const;
    INT_PTR RunWaitDialog(UINT message);
    // On the operations worker.
    BOOL ApplySettings();

    CWaitDlg m_waitDlg;
    SettingRecord m_settings;
    int32_t m_nErrorMessageId = 0;
    bool m_bBusy = false;
    std::function<BOOL()> m_operation;
    COperationsWorker m_operations;
};
