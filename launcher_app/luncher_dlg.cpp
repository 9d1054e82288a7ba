/*
 * Builds the launcher page from the entries that ReadLuncherInfo fills: one owner-drawn button per
 * entry, sized to the widest text and stacked under the camera box, with the sign-out button last.
 * When the page is shown with a manager set, the box is refilled from the manager's camera list
 * and the camera saved by the last launch is selected again. An application button saves the
 * selected camera and posts its entry index to the parent. The sign-out shows the wait dialog,
 * whose WM_LOGOUT_GO starts the worker, and WM_LOGGED_OUT is posted only once that dialog has
 * ended.
 */
#include "luncher_dlg.h"

#include "launcher_settings.h"
#include "page_layout.h"
#include "tillwork_resources.h"

using namespace tillwork;

// The box's own selection change is reflected back to it, and it passes the change on to the
// parent as WM_CAMERA_CHANGED.
BEGIN_MESSAGE_MAP(COrgComboBox, CComboBox)
ON_CONTROL_REFLECT(CBN_SELCHANGE, &COrgComboBox::OnSelChange)
END_MESSAGE_MAP()

void COrgComboBox::OnSelChange() { GetParent()->PostMessage(WM_CAMERA_CHANGED, 0, 0); }

CLuncherDlg::CLuncherDlg(CWnd* parent)
    : CDialog(IDD_LUNCHER, parent), m_waitDlg(CWaitDlg::kTillworkTemplate, this), m_logoutButton(1)
{
}

BEGIN_MESSAGE_MAP(CLuncherDlg, CDialog)
ON_BN_CLICKED(IDC_LOGOUT, &CLuncherDlg::OnBnClickedLogout)
ON_MESSAGE(WM_LOGOUT_GO, &CLuncherDlg::OnLogoutGo)
END_MESSAGE_MAP()

void CLuncherDlg::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_LOGOUT, m_logoutButton);
    DDX_Control(dx, IDC_CAMERA, m_cameraBox);
}

BOOL CLuncherDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CreateAppButtons();
    m_worker.Start(&m_waitDlg, [this] {
        // The sign-out goes to the portal before its connection is closed, still carrying the
        // token that is cleared below.
        CPortalClient::Logout(m_pCameraManager->accessToken, m_pCameraManager->portal);
        m_pCameraManager->portal->connection->Close();
        // The token is done with: nothing of it stays in the launcher.
        m_pCameraManager->accessToken = CWideString();
        return TRUE;
    });
    return TRUE;
}

void CLuncherDlg::OnDestroy()
{
    CDialog::OnDestroy();
    // The worker is stopped before the buttons and bitmap are freed.
    m_worker.Stop();
    // The application buttons were made with new in CreateAppButtons, so the page deletes them
    // here.
    for (COrgBmpButton* button : m_appButtons)
        delete button;
    m_appButtons.clear();
    // The bitmap goes last, because every button held a pointer to it.
    m_buttonBitmap.DeleteObject();
}

void CLuncherDlg::CreateAppButtons()
{
    m_buttonBitmap.LoadBitmap(IDB_BUTTON);
    m_logoutButton.m_pBitmap = &m_buttonBitmap;
    m_logoutButton.m_clrTransparent = kKeyColour;
    ReadLuncherInfo(&m_entries);

    // Buttons are at least 120 by 24, widened to the widest entry text plus 4; for example, a text
    // extent of 150 by 16 gives 154 by 24.
    int width = 120, height = 24;
    {
        CClientDC dc(this);
        for (const AppEntry& entry : m_entries) {
            const CSize extent = dc.GetTextExtent(CString(entry.second.str()));
            width = std::max(width, int(extent.cx) + 4);
            height = std::max(height, int(extent.cy) + 4);
        }
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
        auto* button = new COrgBmpButton(1);
        // Control ids run from IDC_FIRST_APP, and OnCommand maps a click back to entry i by
        // subtracting it.
        button->Create(m_entries[i].second.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                       CRect(0, 0, width, height), this, UINT(IDC_FIRST_APP + i));
        button->m_pBitmap = &m_buttonBitmap;
        button->m_clrTransparent = kKeyColour;
        button->SetFont(GetFont());
        // A button whose program file is missing stays disabled.
        button->EnableWindow(ProgramFileExists(m_entries[i].first));
        m_appButtons.push_back(button);
    }

    // Natural size, with t the width of "W" in the page's font.
    const int t = LetterWidth(this);
    m_cameraBox.MoveWindow(16, 16, 20 * t, RectOf(m_cameraBox).Height());
    if (m_appButtons.empty())
        m_logoutButton.MoveWindow(0, 0, 120, 24);
    else
        m_logoutButton.MoveWindow(0, 0, width, height);
    StackButtons(RectOf(m_cameraBox).bottom + 24);
    const CRect box = RectOf(m_cameraBox), logout = RectOf(m_logoutButton);
    // The page is sized to hold the box plus 8 to the right and the sign-out button plus 16 below,
    // with the window frame added.
    SetWindowPos(nullptr, 0, 0, GetSystemMetrics(SM_CXFRAME) + box.right + 8,
                 GetSystemMetrics(SM_CYFRAME) + logout.bottom + 16, SWP_NOMOVE | SWP_NOZORDER);
}

void CLuncherDlg::StackButtons(int top)
{
    const CRect box = RectOf(m_cameraBox);
    // The x centres a button of the sign-out width under the box: left 16 and width 200 with a 154
    // wide button give 16 + 100 - 77 = 39.
    const int x = box.left + box.Width() / 2 - RectOf(m_logoutButton).Width() / 2;
    for (COrgBmpButton* button : m_appButtons) {
        const CRect r = RectOf(*button);
        button->MoveWindow(x, top, r.Width(), r.Height());
        // Buttons are 16 apart; the extra 8 below makes the gap before sign-out 24, so two 24-high
        // buttons from 100 sit at 100 and 140, and sign-out at 188.
        top += r.Height() + 16;
    }
    if (!m_appButtons.empty())
        top += 24 - 16;
    const CRect logout = RectOf(m_logoutButton);
    m_logoutButton.MoveWindow(x, top, logout.Width(), logout.Height());
}

void CLuncherDlg::Layout(int width, int height)
{
    CRect own;
    GetWindowRect(&own);
    const CRect box = RectOf(m_cameraBox);
    // The box is moved so that the page's natural-size block is centred in width by height: width
    // 800 and a 300 wide page put the box at 250 + 16 = 266.
    m_cameraBox.MoveWindow(width / 2 - own.Width() / 2 + 16, height / 2 - own.Height() / 2 + 16, box.Width(),
                           box.Height());
    StackButtons(RectOf(m_cameraBox).bottom + 24);
}

void CLuncherDlg::OnShowWindow(BOOL show, UINT status)
{
    CDialog::OnShowWindow(show, status);
    // Shown by the main dialog once it has given the page the manager.
    if (show && m_pCameraManager)
        FillCameraBox();
}

void CLuncherDlg::FillCameraBox()
{
    m_cameraBox.ResetContent();
    m_cameras.clear();
    std::vector<CCameraInfo*> copies;
    // The manager hands out heap copies, which are copied into m_cameras and then deleted here.
    m_pCameraManager->CopyCameraList(&copies);
    for (CCameraInfo* camera : copies) {
        m_cameras.push_back(*camera);
        delete camera;
    }
    // A sign-in that brings cameras makes the buttons usable again after one that brought none.
    for (size_t i = 0; i < m_appButtons.size(); ++i)
        m_appButtons[i]->EnableWindow(!m_cameras.empty() && ProgramFileExists(m_entries[i].first));
    if (m_cameras.empty())
        return;

    const CWideString selected = LoadSelectCamera();
    int select = -1;
    for (size_t i = 0; i < m_cameras.size(); ++i) {
        CWideString item;
        item.Format(L"%ls : %ls", m_cameras[i].cameraName.text, m_cameras[i].cameraMacAddr.text);
        const int at = m_cameraBox.AddString(item.text);
        // Each item's data is its index into m_cameras, which survives the box's sorting.
        m_cameraBox.SetItemData(at, UINT_PTR(i));
        // The saved camera is matched by MAC address; with no match, select stays -1.
        if (m_cameras[i].cameraMacAddr == selected)
            select = int(i);
    }
    // The box sorts its items: find where the chosen camera's item went.
    int position = 0;
    for (int at = 0; select >= 0 && at < m_cameraBox.GetCount(); ++at)
        if (m_cameraBox.GetItemData(at) == UINT_PTR(select))
            position = at;
    // Without a match, position stays 0, so the first sorted item is selected.
    m_cameraBox.SetCurSel(position);
}

const CCameraInfo* CLuncherDlg::SelectedCamera() const
{
    const int at = m_cameraBox.GetCurSel();
    if (at == CB_ERR)
        return nullptr;
    const UINT_PTR index = m_cameraBox.GetItemData(at);
    // An item data that is no index into m_cameras gives nullptr.
    return index < m_cameras.size() ? &m_cameras[index] : nullptr;
}

CWideString CLuncherDlg::CommandLine(int i) const
{
    return i >= 0 && size_t(i) < m_entries.size() ? m_entries[size_t(i)].first : CWideString();
}

BOOL CLuncherDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    // The application buttons are not in the message map, so their clicks are picked out by id
    // range here; the subtraction is done only after checking id >= IDC_FIRST_APP.
    if (HIWORD(wParam) == BN_CLICKED && id >= IDC_FIRST_APP && size_t(id - IDC_FIRST_APP) < m_appButtons.size()) {
        OnAppButton(id);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CLuncherDlg::OnAppButton(int id)
{
    const CCameraInfo* camera = SelectedCamera();
    // With no camera selected, a click does nothing.
    if (!camera)
        return;
    // The MAC address is saved so that FillCameraBox selects this camera again next time.
    SaveSelectCamera(camera->cameraMacAddr);
    GetParent()->PostMessage(WM_LAUNCH_APP, 0, id - IDC_FIRST_APP);
}

void CLuncherDlg::SignOut()
{
    m_waitDlg.m_pOwnerWnd = this;
    m_waitDlg.m_nMessage = WM_LOGOUT_GO;
    m_waitDlg.m_nParam = 0;
    // DoModal returns only when the wait dialog ends; the dialog posts WM_LOGOUT_GO to this page
    // to start the worker.
    m_waitDlg.DoModal();
}

void CLuncherDlg::OnBnClickedLogout()
{
    SignOut();
    // Posted after SignOut returns, so the parent hears of the sign-out only once the wait dialog
    // has ended.
    GetParent()->PostMessage(WM_LOGGED_OUT, 0, 0);
}

LRESULT CLuncherDlg::OnLogoutGo(WPARAM, LPARAM)
{
    m_worker.Go();
    return 0;
}
