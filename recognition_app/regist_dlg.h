// The face registration dialog: users added, renamed and deleted and their faces registered, on the
// camera and in the PC database together. A preview worker fetches the camera image over and over; every
// camera operation runs on the operations worker behind the wait dialog once the preview is idle. Inputs
// are read on the UI thread before the wait dialog and the pages updated after it.
#pragma once
#include <functional>

#include "camera_manager.h"
#include "dialog.h"
#include "name_input_dlg.h"
#include "reg_preview_dlg.h"
#include "reg_user_dlg.h"
#include "regist_img_page.h"
#include "regist_model.h"
#include "regist_operations.h"
#include "wait_dlg.h"
#include "workers.h"

class CRegistDlg : public CDialogEx {
public:
    static constexpr UINT kTemplate = 188;
    static constexpr UINT kWaitUntilIdle = 0x1400;
    static constexpr UINT kSaveAlbum = 0x1401;
    static constexpr int32_t kMaxUsers = 500;

    // The templates of the dialog, its pages and the name input, and the texts of its messages.
    static void RegisterResources();

    CRegistDlg(CCameraManager* camera, CRegistModel* model, CWnd* parent = nullptr);

    CRegUserDlg* UserPage() const { return m_pUserPage; }
    CRegistImgPage* ImagePage() const { return m_pImagePage; }
    CRegPreviewDlg* PreviewPage() const { return m_pPreviewPage; }

protected:
    BOOL OnInitDialog() override;
    void OnShowWindow(BOOL show, UINT status) override;
    void OnClose() override;
    void OnDestroy() override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnHelpInfo(HELPINFO*) override { return FALSE; }
    LRESULT OnUserRequest(WPARAM wParam, LPARAM lParam);
    LRESULT OnRegisterRequest(WPARAM wParam, LPARAM lParam);
    LRESULT OnUserSelected(WPARAM wParam, LPARAM lParam);
    LRESULT OnImageRequest(WPARAM wParam, LPARAM lParam);
    LRESULT OnNameEntered(WPARAM wParam, LPARAM lParam);
    LRESULT OnClosing(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    bool FromWaitDialog(WPARAM wParam) const;
    // Runs operation on the operations worker behind the wait dialog; true when it succeeded.
    bool RunOperation(UINT message, int param, std::function<bool()> operation);
    void PreviewStep();
    bool Confirm(UINT messageId);
    void ShowResultMessage();
    // The user's thumbnails on the image page and their count in the list.
    void ShowUserImages(int32_t userId);
    void RefillUsers();
    bool RunNameInput(const CWideString& name);
    void AddUser();
    void RenameUser();
    void DeleteUsers(bool all);
    void Layout();

    CCameraManager* m_pCamera;
    CRegistModel* m_pModel;
    CRegistOperations m_ops;
    CWaitDlg m_waitDlg;
    CRegPreviewDlg* m_pPreviewPage = nullptr;
    CRegUserDlg* m_pUserPage = nullptr;
    CRegistImgPage* m_pImagePage = nullptr;
    CNameInputDlg m_nameInput;
    int32_t m_nNamingId = -1;
    CContinuousWorker m_preview;
    // The last camera image as the preview shows it, kept for the next (the preview worker's alone).
    CImageData m_previewImage;
    COperationsWorker m_worker;
    std::function<bool()> m_operation;
};
