// The recognition program's main dialog: mode from the command line, the launcher's hand-off block,
// the camera manager and the registration model it owns, the connection behind the wait dialog with
// the detection settings of the mode, and the buttons to the program's other dialogs.
#pragma once
#include <string>

#include "camera_manager.h"
#include "dialog.h"
#include "handoff_block.h"
#include "org_bitmap.h"
#include "org_bmp_button.h"
#include "regist_model.h"
#include "wait_dlg.h"
#include "workers.h"

class CSeelarDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 102;
    static constexpr int kRegistButton = 1000;
    static constexpr int kStartButton = 1001;
    static constexpr int kLiveViewButton = 1002;
    static constexpr UINT kStartConnect = 0x1400;

    // The mode as the first argument gives it (wcstol: leading blanks, sign, digits; 0 without them).
    static int32_t ModeFromArguments(int argc, char** argv);

    // Makes folder (empty: the program's own) the current directory, where every file of the program lies.
    explicit CSeelarDlg(int32_t mode, const std::wstring& folder = L"", CWnd* parent = nullptr);

    int32_t Mode() const { return m_nMode; }
    const HandoffBlock& Handoff() const { return m_handoff; }
    CCameraManager* CameraManager() const { return m_pCameraManager; }
    CRegistModel* RegistModel() const { return m_pRegistModel; }
    // The detection settings of the mode to the camera: 0, 2000 + status for a refusal, else the
    // library's result of the first call that failed.
    int32_t ApplyDetectionSettings();
    // Enabled exactly when a user has a registered face image.
    void UpdateStartButton();

    // Name of the hand-off block (tests give each run its own).
    std::string handoffName = kHandoffBlockName;

protected:
    BOOL OnInitDialog() override;
    void OnShowWindow(BOOL show, UINT status) override;
    void OnClose() override;
    void OnDestroy() override;
    // Enter and Escape do not close the dialog; F1 does nothing.
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnHelpInfo(HELPINFO*) override { return FALSE; }
    LRESULT OnStartConnect(WPARAM wParam, LPARAM lParam);
    void OnBnClickedRegist();
    void OnBnClickedStart();
    void OnBnClickedLiveView();
    DECLARE_MESSAGE_MAP()

private:
    void InitControls();
    void LayoutControls();
    void SetProgramIcon();
    BOOL Connect();

    CWaitDlg m_waitDlg;
    int32_t m_nMode;
    CCameraManager* m_pCameraManager = nullptr;
    CRegistModel* m_pRegistModel = nullptr;
    HandoffBlock m_handoff;
    bool m_bHandoffCopied = false;
    COperationsWorker m_connectWorker;
    bool m_bConnectStarted = false;  // a repeated show never starts a second connect
    int32_t m_nErrorMessageId = 0;
    COrgBitmap m_bitmap;
    COrgBmpButton m_buttons[3];
};
