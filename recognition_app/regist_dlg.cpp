/*
 * Runs the face registration dialog. RegisterResources builds the dialog templates and message
 * texts, and OnInitDialog hosts the preview, user and image pages as child dialogs. The pages'
 * requests are turned into operations. A preview worker keeps fetching camera images while the
 * dialog is shown. Each operation pauses the preview and runs on a second worker while a modal
 * wait dialog keeps the UI thread handling messages; the caller resumes the preview afterwards.
 * When a request message arrives carrying the wait dialog's own window as wParam, the handler
 * releases the worker instead of starting a new operation. Outcomes come back in m_ops.message and
 * are shown as message boxes.
 */
#include "regist_dlg.h"

#include <chrono>
#include <memory>
#include <thread>

#include "jpeg_converter.h"
#include "resources.h"

using namespace regist_messages;

namespace {

struct MessageText {
    int32_t id;
    const wchar_t* text;
    UINT icon;
};

// Each entry's id is both the registered string id and the key ShowMessage looks up. For the four
// confirmations, the icon field also carries MB_YESNO.
const MessageText kMessages[] = {
    {kNameTaken, L"入力された名前は、すでに存在します。\n再度入力してください。", MB_ICONEXCLAMATION},
    {kRegistered, L"登録しました。", MB_ICONINFORMATION},
    {kNoFace, L"顔が見つからないため、\n登録できませんでした。", MB_ICONEXCLAMATION},
    {kSeveralFaces, L"顔が複数存在するため、\n登録できませんでした。", MB_ICONEXCLAMATION},
    {kRegisterFailed, L"登録ができませんでした。", MB_ICONEXCLAMATION},
    {kNameUnusable, L"入力された名前には、使用できない文字が含まれています。\n再度入力してください。",
     MB_ICONEXCLAMATION},
    {kConfirmDeleteUsers, L"選択されているユーザを削除しますか?", MB_ICONQUESTION | MB_YESNO},
    {kConfirmDeleteAllUsers, L"すべてのユーザを削除しますか?", MB_ICONQUESTION | MB_YESNO},
    {kConfirmDeleteImage, L"選択されている画像を削除しますか?", MB_ICONQUESTION | MB_YESNO},
    {kConfirmDeleteAllImages, L"すべての画像を削除しますか?", MB_ICONQUESTION | MB_YESNO},
    {kDeleted, L"削除しました。", MB_ICONINFORMATION},
    {kDeleteFailed, L"削除できませんでした。", MB_ICONEXCLAMATION},
    {kSomeUsersNotDeleted, L"一部のユーザの削除ができませんでした。", MB_ICONEXCLAMATION},
    {kNameSet, L"名前を設定しました。", MB_ICONINFORMATION},
    {kNameSetFailed, L"名前の設定ができませんでした。", 0},
    {kRenamed, L"名前を変更しました。", MB_ICONINFORMATION},
    {kRenameFailed, L"名前の変更ができませんでした。", 0},
    {kCameraUsersUnknown, L"カメラに登録されているユーザを確認できなかったため、\nユーザを追加できませんでした。",
     MB_ICONEXCLAMATION},
    {kDatabaseFailed, L"カメラには反映されましたが、PCのユーザ情報を保存できませんでした。", MB_ICONEXCLAMATION},
    {kAlbumSaveFailed, L"カメラのアルバムを保存できませんでした。\n閉じる時にもう一度保存します。", MB_ICONEXCLAMATION},
};

// Returns the button pressed: IDYES or IDNO for a confirmation, IDOK otherwise, and 0 for an id
// without an entry, which Confirm treats as a no.
int ShowMessage(CWnd* owner, int32_t id)
{
    for (const MessageText& m : kMessages)
        if (m.id == id)
            return owner->MessageBox(ui::FindString(UINT(id)), nullptr, m.icon | ((m.icon & MB_YESNO) ? 0 : MB_OK));
    return 0;
}

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kButton = BS_OWNERDRAW | WS_VISIBLE | WS_TABSTOP;

}  // namespace

// Must run before any of these dialogs is created: it registers the message texts, the main
// template and the templates of the three pages.
void CRegistDlg::RegisterResources()
{
    std::vector<ui::StringEntry> strings;
    for (const MessageText& m : kMessages)
        strings.push_back({UINT(m.id), m.text});
    ui::RegisterStrings(strings);

    ui::DialogTemplate main;
    main.id = kTemplate;
    main.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    main.caption = L"顔登録";
    main.cx = 600;
    main.cy = 320;
    // The main template's only control is a one-pixel gray line across the top; the pages are
    // created as children in OnInitDialog.
    main.controls = {{ui::kStaticClass, 1026, L"", WS_VISIBLE | SS_GRAYFRAME, 0, 0, 600, 1}};
    ui::RegisterDialogTemplate(main);

    ui::DialogTemplate preview;
    preview.id = CRegPreviewDlg::kTemplate;
    preview.style = kChild;
    preview.cx = 346;
    preview.cy = 195;
    ui::RegisterDialogTemplate(preview);

    ui::DialogTemplate users;
    users.id = CRegUserDlg::kTemplate;
    users.style = kChild;
    users.cx = 280;
    users.cy = 225;
    users.controls = {
        {ui::kListViewClass, CRegUserDlg::kList, L"",
         WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS, 10, 5, 160, 180},
        {ui::kButtonClass, CRegUserDlg::kAddButton, L"ユーザ追加", kButton, 180, 5, 80, 15},
        {ui::kButtonClass, CRegUserDlg::kRenameButton, L"名前変更", kButton, 180, 25, 80, 15},
        {ui::kButtonClass, CRegUserDlg::kDeleteButton, L"ユーザ削除", kButton, 180, 45, 80, 15},
        {ui::kButtonClass, CRegUserDlg::kDeleteAllButton, L"すべて削除", kButton, 180, 65, 80, 15},
        {ui::kButtonClass, CRegUserDlg::kRegisterButton, L"登録", kButton, 50, 200, 80, 15},
    };
    ui::RegisterDialogTemplate(users);

    ui::DialogTemplate images;
    images.id = CRegistImgPage::kTemplate;
    images.style = kChild;
    images.cx = 346;
    images.cy = 120;
    images.controls = {
        {ui::kScrollBarClass, CRegistImgPage::kScrollBar, L"", WS_VISIBLE | SBS_HORZ, 5, 90, 330, 10},
        {ui::kButtonClass, CRegistImgPage::kDeleteButton, L"削除", kButton, 180, 100, 64, 15},
        {ui::kButtonClass, CRegistImgPage::kDeleteAllButton, L"すべて削除", kButton, 250, 100, 64, 15},
    };
    ui::RegisterDialogTemplate(images);

    CNameInputDlg::RegisterTemplate();
}

CRegistDlg::CRegistDlg(CCameraManager* camera, CRegistModel* model, CWnd* parent)
    : CDialogEx(kTemplate, parent), m_pCamera(camera), m_pModel(model), m_ops(camera, model), m_nameInput(this)
{
}

BEGIN_MESSAGE_MAP(CRegistDlg, CDialogEx)
ON_MESSAGE(CRegUserDlg::kUserRequest, &CRegistDlg::OnUserRequest)
ON_MESSAGE(CRegUserDlg::kRegisterRequest, &CRegistDlg::OnRegisterRequest)
ON_MESSAGE(CRegUserDlg::kUserSelected, &CRegistDlg::OnUserSelected)
ON_MESSAGE(CRegistImgPage::kImageRequest, &CRegistDlg::OnImageRequest)
ON_MESSAGE(CNameInputDlg::kNameEntered, &CRegistDlg::OnNameEntered)
ON_MESSAGE(CRegistDlg::kWaitUntilIdle, &CRegistDlg::OnClosing)
ON_MESSAGE(CRegistDlg::kSaveAlbum, &CRegistDlg::OnClosing)
END_MESSAGE_MAP()

BOOL CRegistDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    // The pages are created with new and held as raw pointers; OnDestroy destroys and deletes
    // them.
    m_pPreviewPage = new CRegPreviewDlg();
    m_pPreviewPage->Create(CRegPreviewDlg::kTemplate, this);
    m_pUserPage = new CRegUserDlg(kMaxUsers, kMaxImages);
    m_pUserPage->Create(CRegUserDlg::kTemplate, this);
    m_pImagePage = new CRegistImgPage(kMaxImages);
    m_pImagePage->Create(CRegistImgPage::kTemplate, this);
    // Layout reads the pages' window sizes, so it must come after they are created.
    Layout();
    RefillUsers();
    // The preview worker begins stepping only once OnShowWindow calls Run. The operation worker
    // runs whatever m_operation holds and reports FALSE when it is empty or fails.
    m_preview.Start([this] { PreviewStep(); });
    m_worker.Start(&m_waitDlg, [this] { return m_operation && m_operation() ? TRUE : FALSE; });
    return TRUE;
}

void CRegistDlg::Layout()
{
    CRect preview, users, images;
    m_pPreviewPage->GetWindowRect(&preview);
    m_pUserPage->GetWindowRect(&users);
    m_pImagePage->GetWindowRect(&images);
    m_pPreviewPage->MoveWindow(0, 0, preview.Width(), preview.Height());
    // The image page goes under the preview and the user page to its right. The window is grown by
    // its frame (window size minus client size), so the client area holds the pages exactly.
    m_pImagePage->MoveWindow(0, preview.Height(), images.Width(), images.Height());
    m_pUserPage->MoveWindow(preview.Width(), 0, users.Width(), users.Height());
    const int width = preview.Width() + users.Width();
    const int height = std::max(preview.Height() + images.Height(), users.Height());
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    SetWindowPos(nullptr, 0, 0, width + window.Width() - client.Width(), height + window.Height() - client.Height(),
                 SWP_NOMOVE | SWP_NOZORDER);
}

void CRegistDlg::OnShowWindow(BOOL show, UINT status)
{
    CDialogEx::OnShowWindow(show, status);
    if (show)
        m_preview.Run();
}

// On the preview worker: one detection with its image, handed to the preview page.
void CRegistDlg::PreviewStep()
{
    const uint8_t flags[TavikW_FlagCount] = {};
    CDetectionResult result;
    ImageBytes jpeg;
    // Only a result of 1 counts. The JPEG buffer is then owned by this pass and freed when it
    // ends, whether or not decoding succeeds.
    if (m_pCamera->device != nullptr && m_pCamera->device->ExecuteDetection(flags, 0, &result, &jpeg) == 1) {
        std::unique_ptr<uint8_t[]> owned(jpeg.bytes);
        // Decoded no larger than the preview shows it, into the picture of the pass before.
        const CSize shown = m_pPreviewPage->PreviewSize();
        if (CJpegConverter::DecodeToFit(jpeg.size, jpeg.bytes, shown.cx, shown.cy, &m_previewImage) == 0)
            m_pPreviewPage->SetImage(m_previewImage);
    }
    // The short sleep keeps a failing or absent camera from spinning the preview worker.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool CRegistDlg::FromWaitDialog(WPARAM wParam) const
{
    // True only while the wait dialog has a window. The pages send their own window as wParam, so
    // their requests never match.
    return m_waitDlg.GetSafeHwnd() != nullptr && wParam == reinterpret_cast<WPARAM>(m_waitDlg.GetSafeHwnd());
}

bool CRegistDlg::RunOperation(UINT message, int param, std::function<bool()> operation)
{
    // The pause runs on the operation worker before the operation, so every operation starts with
    // the preview paused. The callers run m_preview.Run() afterwards, except on a successful
    // close.
    m_operation = [this, operation = std::move(operation)] {
        m_preview.Pause();
        return operation();
    };
    m_waitDlg.m_pOwnerWnd = this;
    m_waitDlg.m_nMessage = message;
    m_waitDlg.m_nParam = param;
    // m_nMessage and m_nParam tell the wait dialog which message to send back to this dialog. A
    // DoModal result of 1 is taken as the operation's success.
    return m_waitDlg.DoModal() == 1;
}

bool CRegistDlg::Confirm(UINT messageId) { return ShowMessage(this, int32_t(messageId)) == IDYES; }

void CRegistDlg::ShowResultMessage()
{
    if (m_ops.message != kNone)
        ShowMessage(this, m_ops.message);
}

void CRegistDlg::RefillUsers()
{
    std::vector<RegisteredUser> users;
    m_pModel->ListUsers(&users);
    m_pUserPage->FillUserList(users);
    m_pImagePage->ClearThumbnails();
}

void CRegistDlg::ShowUserImages(int32_t userId)
{
    m_pImagePage->ShowThumbnails(&m_pModel->thumbnails);
    m_pUserPage->SetImageCount(userId, m_pImagePage->ShownCount());
}

bool CRegistDlg::RunNameInput(const CWideString& name)
{
    m_nameInput.m_strName = CString(name.str());
    return m_nameInput.DoModal() == 1;
}

LRESULT CRegistDlg::OnNameEntered(WPARAM, LPARAM)
{
    // This runs while the name dialog is still open, so a refused name shows its message over that
    // dialog and the user can correct it. m_nNamingId (-1 when adding) is passed along with the
    // name to IsNameUnique.
    const CWideString name(std::wstring(m_nameInput.m_strName));
    if (!CRegUserInfoMngr::IsStorableName(name))
        ShowMessage(&m_nameInput, kNameUnusable);
    else if (!m_pModel->IsNameUnique(name, m_nNamingId))
        ShowMessage(&m_nameInput, kNameTaken);
    else
        m_nameInput.Accept();
    return 0;
}

void CRegistDlg::AddUser()
{
    m_nNamingId = -1;
    if (!RunNameInput(m_pModel->DefaultUserName()))
        return;
    const CWideString name(std::wstring(m_nameInput.m_strName));
    RunOperation(CRegUserDlg::kUserRequest, 0, [this, name] { return m_ops.AddUser(name); });
    ShowResultMessage();
    // The list is refilled whatever the outcome, which also clears the thumbnails.
    RefillUsers();
    m_preview.Run();
}

void CRegistDlg::RenameUser()
{
    const int32_t userId = m_pUserPage->MarkedUserId();
    CUserInfo user;
    // Without a marked user, or when the model cannot return one, nothing happens and the preview
    // is left as it was.
    if (userId < 0 || m_pModel->GetUser(userId, &user) != 0)
        return;
    m_nNamingId = userId;
    if (!RunNameInput(user.name))
        return;
    const CWideString name(std::wstring(m_nameInput.m_strName));
    RunOperation(CRegUserDlg::kUserRequest, 1, [this, userId, name] { return m_ops.RenameUser(userId, name); });
    ShowResultMessage();
    RefillUsers();
    m_preview.Run();
}

void CRegistDlg::DeleteUsers(bool all)
{
    if (!Confirm(all ? kConfirmDeleteAllUsers : kConfirmDeleteUsers))
        return;
    if (all) {
        RunOperation(CRegUserDlg::kUserRequest, 3, [this] { return m_ops.DeleteAllUsers(); });
    } else {
        const std::vector<int32_t> ids = m_pUserPage->GetSelectedUserIds();
        RunOperation(CRegUserDlg::kUserRequest, 2, [this, ids] { return m_ops.DeleteUsers(ids); });
    }
    // With no message set, nothing is shown or refilled; the preview resumes either way.
    if (m_ops.message != kNone) {
        ShowResultMessage();
        RefillUsers();
    }
    m_preview.Run();
}

LRESULT CRegistDlg::OnUserRequest(WPARAM wParam, LPARAM lParam)
{
    // The wait dialog's echo of this request releases the operation worker; only a message from
    // the page starts a new operation.
    if (FromWaitDialog(wParam)) {
        m_worker.Go();
        return 0;
    }
    // lParam is the page's button offset: 0 add, 1 rename, 2 delete selected, 3 delete all.
    switch (lParam) {
    case 0:
        AddUser();
        break;
    case 1:
        RenameUser();
        break;
    case 2:
        DeleteUsers(false);
        break;
    case 3:
        DeleteUsers(true);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CRegistDlg::OnRegisterRequest(WPARAM wParam, LPARAM)
{
    if (FromWaitDialog(wParam)) {
        m_worker.Go();
        return 0;
    }
    const int32_t userId = m_pUserPage->MarkedUserId();
    const bool done =
        RunOperation(CRegUserDlg::kRegisterRequest, 0, [this, userId] { return m_ops.RegisterFace(userId); });
    // Thumbnails are refreshed only when the wait ended in success and a message was set.
    // ShowUserImages also writes the shown count into the user's row.
    if (done && m_ops.message != kNone)
        ShowUserImages(userId);
    ShowResultMessage();
    m_preview.Run();
    return 0;
}

LRESULT CRegistDlg::OnUserSelected(WPARAM, LPARAM lParam)
{
    const int32_t userId = m_pUserPage->MarkedUserId();
    // Thumbnails load only when exactly one user is selected and the mark names a user; any other
    // selection empties the image page.
    if (lParam != 1 || userId < 0) {
        m_pImagePage->ClearThumbnails();
        return 0;
    }
    m_pModel->LoadThumbnails(userId);
    ShowUserImages(userId);
    return 0;
}

LRESULT CRegistDlg::OnImageRequest(WPARAM wParam, LPARAM lParam)
{
    if (FromWaitDialog(wParam)) {
        m_worker.Go();
        return 0;
    }
    // lParam 1 deletes all of the user's images; any other value deletes the selected image.
    const bool all = lParam == 1;
    if (!Confirm(all ? kConfirmDeleteAllImages : kConfirmDeleteImage))
        return 0;
    const int32_t userId = m_pUserPage->MarkedUserId();
    const int32_t imageNumber = m_pImagePage->SelectedImageNumber();
    if (all)
        RunOperation(CRegistImgPage::kImageRequest, 1, [this, userId] { return m_ops.DeleteAllImages(userId); });
    else
        RunOperation(CRegistImgPage::kImageRequest, 0,
                     [this, userId, imageNumber] { return m_ops.DeleteImage(userId, imageNumber); });
    if (m_ops.message != kNone) {
        ShowUserImages(userId);
        ShowResultMessage();
    }
    m_preview.Run();
    return 0;
}

LRESULT CRegistDlg::OnClosing(WPARAM wParam, LPARAM)
{
    // Both closing messages only release the worker; no page sends them.
    if (FromWaitDialog(wParam))
        m_worker.Go();
    return 0;
}

void CRegistDlg::OnClose()
{
    // An unchanged album still passes through the wait dialog, with an operation that does
    // nothing, before EndDialog. A changed album is saved, and a failed save keeps the dialog
    // open.
    if (!m_ops.changed()) {
        RunOperation(kWaitUntilIdle, 0, [] { return true; });
    } else if (!RunOperation(kSaveAlbum, 0, [this] { return m_ops.SaveAlbumIfChanged(); })) {
        // The dialog stays open with the album still marked changed: closing again tries the save again.
        ShowResultMessage();
        m_preview.Run();
        return;
    }
    EndDialog(0);
}

void CRegistDlg::OnDestroy()
{
    CDialogEx::OnDestroy();
    // Both workers are stopped before the pages are destroyed, since the preview worker calls into
    // the preview page.
    m_preview.Stop();
    m_worker.Stop();
    for (CDialog* page : {static_cast<CDialog*>(m_pPreviewPage), static_cast<CDialog*>(m_pUserPage),
                          static_cast<CDialog*>(m_pImagePage)}) {
        // A page is null when the dialog is destroyed before OnInitDialog created it; deleting a
        // null pointer does nothing.
        if (page != nullptr)
            page->DestroyWindow();
        delete page;
    }
    m_pPreviewPage = nullptr;
    m_pUserPage = nullptr;
    m_pImagePage = nullptr;
}
