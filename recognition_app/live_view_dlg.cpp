#include "live_view_dlg.h"

#include "dib_section.h"
#include "resources.h"

void CLiveViewDlg::RegisterResources()
{
    ui::RegisterStrings({
        {kStringStartFailed, L"ライブビューの開始ができませんでした。"},
        {kStringStreamLost, L"ライブ映像が停止しました。ライブビューを閉じて、開き直してください。"},
    });
    ui::DialogTemplate t;
    t.id = kTemplate;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.caption = L"Live View";
    t.cx = 853;  // 1280 x 720 pixels; the layout sizes the window to the view anyway
    t.cy = 443;
    ui::RegisterDialogTemplate(t);
}

CLiveViewDlg::CLiveViewDlg(CWnd* parent) : CDialog(kTemplate, parent) {}

BEGIN_MESSAGE_MAP(CLiveViewDlg, CDialog)
ON_MESSAGE(CLiveViewDlg::kStartLive, &CLiveViewDlg::OnStartLive)
ON_MESSAGE(CLiveViewDlg::kStartGo, &CLiveViewDlg::OnStartGo)
ON_MESSAGE(CLiveViewDlg::kStopGo, &CLiveViewDlg::OnStopGo)
ON_MESSAGE(CLiveViewDlg::kStreamLost, &CLiveViewDlg::OnStreamLost)
END_MESSAGE_MAP()

BOOL CLiveViewDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_pClientDC = new CClientDC(this);
    m_bResultDCCreated = m_resultDC.Create(m_pClientDC, kWidth, kHeight) == 1;
    for (int i = 0; i < 2; ++i) {
        m_bResultDCCreated = m_bResultDCCreated && m_shownDC[i].CreateCompatibleDC(m_pClientDC) &&
                             CreateDibSection24(m_pClientDC, kWidth, kHeight, m_shownBitmap[i]);
        if (m_bResultDCCreated)
            m_shownDC[i].SelectObject(&m_shownBitmap[i]);
    }
    // The window takes the view's size plus its own frame and caption, so the whole view is shown.
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    SetWindowPos(nullptr, 0, 0, m_viewRect.Width() + window.Width() - client.Width(),
                 m_viewRect.Height() + window.Height() - client.Height(), SWP_NOMOVE | SWP_NOZORDER);
    CreateNotice();
    m_worker.Start(&m_waitDlg, [this] { return m_operation ? m_operation() : FALSE; });
    return TRUE;
}

// The start waits a second after the window shows; a timer keeps the window painting meanwhile, and
// closing kills it, so a start never runs once the stop has begun.
void CLiveViewDlg::OnShowWindow(BOOL show, UINT status)
{
    CDialog::OnShowWindow(show, status);
    if (show)
        SetTimer(kStartTimer, kStartDelayMs);
}

void CLiveViewDlg::OnTimer(UINT_PTR id)
{
    if (id != kStartTimer)
        return CDialog::OnTimer(id);
    KillTimer(kStartTimer);
    PostMessage(kStartLive, 0, 0);
}

// The text over the middle of the view, large and bold as the measurement's result, white on black. It is
// hidden until the stream is lost, explicitly: made before the window shows, it would show with it.
void CLiveViewDlg::CreateNotice()
{
    constexpr int kNoticeHeight = 80;
    const CRect band(0, (kHeight - kNoticeHeight) / 2, kWidth, (kHeight + kNoticeHeight) / 2);
    m_notice.Create(L"", SS_CENTER | SS_CENTERIMAGE, band, this, kNoticeText);
    m_notice.ShowWindow(SW_HIDE);
    LOGFONT font{};
    GetFont()->GetLogFont(&font);
    font.lfHeight = LONG(font.lfHeight * 2);
    font.lfWeight = 700;
    m_noticeFont.CreateFontIndirect(&font);
    m_notice.SetFont(&m_noticeFont);
    m_noticeBrush.CreateSolidBrush(RGB(0, 0, 0));
}

CBrush* CLiveViewDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind)
{
    if (kind == CTLCOLOR_STATIC && wnd == &m_notice) {
        dc->SetTextColor(RGB(255, 255, 255));
        dc->SetBkColor(RGB(0, 0, 0));
        return &m_noticeBrush;
    }
    return CDialog::OnCtlColor(dc, wnd, kind);
}

LRESULT CLiveViewDlg::OnStartLive(WPARAM, LPARAM)
{
    // A start posted just before the close is dropped: it must not run inside the stop's wait dialog.
    if (m_bClosing)
        return 0;
    const INT_PTR result = RunWaitDialog(kStartGo);
    if (result == 2) {
        const wchar_t* text = ui::FindString(kStringStartFailed);
        MessageBox(text != nullptr ? text : L"", nullptr, MB_OK);
    }
    m_bStarted = result == 1;
    ShowNoticeIfLost();
    return 0;
}

// Posted by the status callback. The stream may stop while its start is still waiting for the camera's
// answer (a refused start takes its decoder down again, which reports the stop): the text waits for the
// start's success, so a start that failed is told by its own message alone. The close's own stop is no
// loss.
LRESULT CLiveViewDlg::OnStreamLost(WPARAM, LPARAM)
{
    if (m_bClosing)
        return 0;
    m_bStreamLost = true;
    ShowNoticeIfLost();
    return 0;
}

void CLiveViewDlg::ShowNoticeIfLost()
{
    if (!m_bStarted || !m_bStreamLost || m_notice.IsWindowVisible())
        return;
    const wchar_t* text = ui::FindString(kStringStreamLost);
    m_notice.SetWindowText(text != nullptr ? text : L"");
    m_notice.ShowWindow(SW_SHOW);
}

LRESULT CLiveViewDlg::OnStartGo(WPARAM, LPARAM)
{
    m_operation = [this] { return StartLive(); };
    m_worker.Go();
    return 0;
}

LRESULT CLiveViewDlg::OnStopGo(WPARAM, LPARAM)
{
    m_operation = [this] { return StopLive(); };
    m_worker.Go();
    return 0;
}

INT_PTR CLiveViewDlg::RunWaitDialog(UINT message)
{
    m_waitDlg.m_pOwnerWnd = this;
    m_waitDlg.m_nMessage = message;
    m_waitDlg.m_nParam = 0;
    return m_waitDlg.DoModal();
}

// On the worker.
BOOL CLiveViewDlg::StartLive()
{
    m_pCameraManager->frame.Set(&CLiveViewDlg::OnLiveFrame, this);
    m_pCameraManager->status.Set(&CLiveViewDlg::OnLiveStatus, this);
    return TavikW_StartLive(m_pCameraManager->Handle(), m_pCameraManager, 1, &CCameraManager::OnLiveFrame,
                            &CCameraManager::OnLiveStatus) == TavikW_Result_Success;
}

BOOL CLiveViewDlg::StopLive() { return TavikW_StopLive(m_pCameraManager->Handle()) == TavikW_Result_Success; }

// On the library's delivery thread; the repaint is asked for, never waited for. DrawDib converts the decoded
// picture as it fits it into the off-screen image, so no picture of it in RGB is made first.
void CLiveViewDlg::OnLiveFrame(void* self, CImageData* frame, uint32_t)
{
    auto* view = static_cast<CLiveViewDlg*>(self);
    if (!view->m_bResultDCCreated)
        return;
    // Margins black: a picture of another size than the last leaves none of the last one's behind.
    if (!view->m_resultDC.DrawImageOn(*frame, RGB(0, 0, 0)))
        return;
    const int next = 1 - view->ShownIndex();
    view->m_shownDC[next].BitBlt(0, 0, kWidth, kHeight, &view->m_resultDC, 0, 0, SRCCOPY);
    {
        std::lock_guard<std::mutex> hold(view->m_shownLock);
        view->m_nShown = next;
    }
    view->InvalidateRect(&view->m_viewRect, FALSE);
}

// On the library's threads (the decoder's for a stop, the one that found the session lost for a loss): the
// view is told on the UI thread. A loss that also stops the stream comes as two events; the view shows one
// text for both.
void CLiveViewDlg::OnLiveStatus(void* self, const int32_t event[3])
{
    if (event[0] == CCameraManager::kLiveStopped || event[0] == CCameraManager::kLiveDisconnected)
        static_cast<CLiveViewDlg*>(self)->PostMessage(kStreamLost);
}

void CLiveViewDlg::OnPaint()
{
    CPaintDC dc(this);
    if (m_bResultDCCreated)
        dc.BitBlt(m_viewRect.left, m_viewRect.top, m_viewRect.Width(), m_viewRect.Height(), &m_shownDC[ShownIndex()], 0,
                  0, SRCCOPY);
}

int CLiveViewDlg::ShownIndex()
{
    std::lock_guard<std::mutex> hold(m_shownLock);
    return m_nShown;
}

// The stop runs whatever the start did; its result does not keep the window open. The callbacks are
// cleared in any case, and a frame being drawn is waited for, before the off-screen image goes: a failed
// stop leaves the stream running.
void CLiveViewDlg::OnClose()
{
    m_bClosing = true;
    KillTimer(kStartTimer);
    RunWaitDialog(kStopGo);
    m_pCameraManager->ClearLiveCallbacksAndWait();
    EndDialog(0);
    CDialog::OnClose();
}

void CLiveViewDlg::OnDestroy()
{
    CDialog::OnDestroy();
    if (m_pCameraManager != nullptr)
        m_pCameraManager->ClearLiveCallbacksAndWait();
    m_worker.Stop();
    if (m_bResultDCCreated)
        m_resultDC.Release();
    for (int i = 0; i < 2; ++i) {
        m_shownBitmap[i].DeleteObject();
        m_shownDC[i].DeleteDC();
    }
    m_bResultDCCreated = false;
    m_noticeFont.DeleteObject();
    m_noticeBrush.DeleteObject();
    delete m_pClientDC;
    m_pClientDC = nullptr;
}
