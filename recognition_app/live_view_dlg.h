// The live view: the camera's video at 1280 x 720. The stream starts a second after the window shows,
// behind the wait dialog; frames are drawn into an off-screen image on the library's delivery thread,
// published whole into the image the paint copies, and painted from it on the UI thread; closing stops the
// stream behind the wait dialog and clears the manager's callbacks, so no frame reaches the window once it
// is gone. A stream that stops or loses the camera while the view is open leaves its last picture on the
// screen with a text over it that says so; nothing starts it again but closing and opening the view.
#pragma once
#include <functional>
#include <mutex>

#include "camera_manager.h"
#include "controls.h"
#include "dialog.h"
#include "result_dc.h"
#include "wait_dlg.h"
#include "workers.h"

class CLiveViewDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 184;
    static constexpr UINT kStringStartFailed = 1102, kStringStreamLost = 1106;
    static constexpr UINT kNoticeText = 1000;  // over the view once the stream has stopped or the camera is lost
    static constexpr UINT kStartLive = 0x1400, kStartGo = 0x1401, kStopGo = 0x1402, kStreamLost = 0x1403;
    static constexpr int kWidth = 1280, kHeight = 720;
    static constexpr UINT_PTR kStartTimer = 1;
    static constexpr UINT kStartDelayMs = 1000;

    static void RegisterResources();

    explicit CLiveViewDlg(CWnd* parent = nullptr);

    CCameraManager* m_pCameraManager = nullptr;  // borrowed from the main dialog

protected:
    BOOL OnInitDialog() override;
    void OnShowWindow(BOOL show, UINT status) override;
    void OnTimer(UINT_PTR id) override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    void OnClose() override;
    void OnDestroy() override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnHelpInfo(HELPINFO*) override { return FALSE; }
    LRESULT OnStartLive(WPARAM wParam, LPARAM lParam);
    LRESULT OnStartGo(WPARAM wParam, LPARAM lParam);
    LRESULT OnStopGo(WPARAM wParam, LPARAM lParam);
    LRESULT OnStreamLost(WPARAM wParam, LPARAM lParam);
    CBrush* OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) override;
    DECLARE_MESSAGE_MAP()

private:
    static void OnLiveFrame(void* self, CImageData* frame, uint32_t timestamp);
    static void OnLiveStatus(void* self, const int32_t event[3]);
    void CreateNotice();
    void ShowNoticeIfLost();
    BOOL StartLive();
    BOOL StopLive();
    INT_PTR RunWaitDialog(UINT message);
    int ShownIndex();

    CWaitDlg m_waitDlg;
    // Each frame is drawn with its margins into m_resultDC and then published whole into the shown image the
    // paint does not copy from, which becomes the one it copies from: a paint never shows a frame half drawn,
    // and neither thread waits for the other's copy (but when a paint that took the image to copy is
    // overtaken by two frames). The shown images keep the off-screen image's 24 bits: the publication is a
    // plain row copy, and the paint's one pass turns them into the window's pixels (a 32-bit copy would take
    // a second pass to make every pixel opaque).
    CResultDC m_resultDC;
    CDC m_shownDC[2];
    COrgBitmap m_shownBitmap[2];
    std::mutex m_shownLock;
    int m_nShown = 0;  // the shown image the paint copies from
    bool m_bResultDCCreated = false;
    CRect m_viewRect{0, 0, kWidth, kHeight};
    bool m_bClosing = false;
    // Set on the UI thread: the start had the camera's yes, and the stream has since stopped or lost the camera.
    bool m_bStarted = false;
    bool m_bStreamLost = false;
    CStatic m_notice;
    CFont m_noticeFont;
    CBrush m_noticeBrush;
    CClientDC* m_pClientDC = nullptr;
    std::function<BOOL()> m_operation;
    COperationsWorker m_worker;
};
