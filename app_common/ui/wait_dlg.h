// The animated wait dialog shown while a dialog's worker runs a one-off operation. After its opening
// frames it hands the owner's message back (the owner then lets its worker go); the worker's result
// (0x5401 with 1 or 0) ends it with 1 after the finishing frames, or with 2 at once.
#pragma once

#include <string>

#include "dialog.h"
#include "org_bitmap.h"

class CWaitDlg : public CDialog {
public:
    static constexpr UINT kWaitStart = 0x5400;
    static constexpr UINT kWaitEnd = 0x5401;
    // Templates of the recognition program (129) and the launcher (103), each in its program's resource set
    // (the launcher's 129 is another dialog).
    static constexpr UINT kSeelarTemplate = 129;
    static constexpr UINT kTillworkTemplate = 103;
    static void RegisterTemplate(const std::wstring& program);  // L"Seelar" or L"Tillwork"
    static void RegisterTemplates();                            // both, for tests

    explicit CWaitDlg(UINT templateId = kSeelarTemplate, CWnd* parent = nullptr);
    ~CWaitDlg() override;

    // Set by the owner before every run; message and parameter are cleared once handed back.
    CWnd* m_pOwnerWnd = nullptr;
    UINT m_nMessage = 0;
    int m_nParam = 0;

protected:
    BOOL OnInitDialog() override;
    void OnShowWindow(BOOL show, UINT status) override;
    LRESULT OnWaitStart(WPARAM wParam, LPARAM lParam);
    LRESULT OnWaitEnd(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR id) override;
    void OnPaint() override;
    CBrush* OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) override;
    void OnDestroy() override;
    // Enter, Escape, F1, the close command and a stop signal do nothing: only the worker's result ends
    // the dialog.
    void OnOK() override {}
    void OnCancel() override {}
    void OnStopRequest() override {}
    BOOL OnHelpInfo(HELPINFO*) override { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    void DrawFrame(int frame);

    CDC m_frameDC;  // holds the frame being shown (frames are shared by all wait dialogs)
    CClientDC* m_pClientDC = nullptr;
    CDC m_backDC;
    COrgBitmap m_backBitmap;
    CBrush m_keyBrush;
    int m_nFrame = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nPhase = 0;  // 0 waiting, 1 finishing
};
