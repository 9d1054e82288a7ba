#pragma once
// The launcher page: the account's cameras in a sorted drop-down list, one button per application of
// ./LuncherInfo and the sign-out button. A button asks the main dialog to start its application with
// the selected camera; the sign-out runs on the page's worker behind the wait dialog.
#include <vector>

#include "camera_manager.h"
#include "controls.h"
#include "dialog.h"
#include "launcher_info.h"
#include "org_bmp_button.h"
#include "wait_dlg.h"
#include "workers.h"

// A combo box that tells its parent of every change of selection (which the page does not act on).
class COrgComboBox : public CComboBox {
protected:
    void OnSelChange();
    DECLARE_MESSAGE_MAP()
};

class CLuncherDlg : public CDialog {
public:
    explicit CLuncherDlg(CWnd* parent = nullptr);

    void Layout(int width, int height);
    // Entry i's command line (empty when there is none).
    CWideString CommandLine(int i) const;
    // The camera of the box's selection; nullptr when nothing is selected.
    const CCameraInfo* SelectedCamera() const;
    // The portal sign-out behind the wait dialog (also when the launcher closes while signed in).
    void SignOut();

    CCameraManager* m_pCameraManager = nullptr;
    std::vector<AppEntry> m_entries;
    CBitmap m_buttonBitmap;
    CWaitDlg m_waitDlg;
    std::vector<CCameraInfo> m_cameras;
    std::vector<COrgBmpButton*> m_appButtons;
    COrgBmpButton m_logoutButton;
    COrgComboBox m_cameraBox;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnShowWindow(BOOL show, UINT status) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnHelpInfo(HELPINFO*) override { return TRUE; }
    void OnAppButton(int id);
    void OnBnClickedLogout();
    LRESULT OnLogoutGo(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void CreateAppButtons();
    void FillCameraBox();
    // Buttons from the box's left edge: the applications stacked below the box, sign-out below them.
    void StackButtons(int top);

    COperationsWorker m_worker;
};
