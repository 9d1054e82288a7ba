/*
 * Shows a modal dialog that asks for a name. OnInitDialog subclasses the edit and two bitmap
 * buttons, shows m_strName selected, and has Layout size everything in pixels. OK and Enter copy
 * the text into m_strName and post kNameEntered to the parent without closing. The dialog ends
 * only through WM_CLOSE, with the m_nResult that Accept (1) or cancel (2) last set.
 */
#include "name_input_dlg.h"

#include "resources.h"
#include "seelar_resources.h"

namespace {

constexpr COLORREF kTransparent = RGB(255, 0, 255);
constexpr int kMargin = 16, kGap = 8;
constexpr int kEditWidth = 240, kEditHeight = 24, kButtonWidth = 96, kButtonHeight = 24;

}  // namespace

void CNameInputDlg::RegisterTemplate()
{
    ui::DialogTemplate t;
    t.id = kTemplate;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.caption = L"名前入力";
    t.cx = 180;
    t.cy = 60;
    const DWORD button = BS_OWNERDRAW | WS_VISIBLE | WS_TABSTOP;
    t.controls = {
        {ui::kEditClass, kEdit, L"", WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 10, 5, 160, 15},
        {ui::kButtonClass, kOkButton, L"OK", button, 10, 30, 64, 15},
        {ui::kButtonClass, kCancelButton, L"キャンセル", button, 80, 30, 64, 15},
    };
    ui::RegisterDialogTemplate(t);
}

BEGIN_MESSAGE_MAP(CNameInputDlg, CDialogEx)
ON_BN_CLICKED(CNameInputDlg::kOkButton, &CNameInputDlg::OnOkButton)
ON_BN_CLICKED(CNameInputDlg::kCancelButton, &CNameInputDlg::OnCancel)
END_MESSAGE_MAP()

BOOL CNameInputDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    // Reset to 2 on every run, so a close without Accept gives 2.
    m_nResult = 2;
    m_bitmap.LoadBitmap(seelar::kBitmapButtons);
    const int ids[] = {kOkButton, kCancelButton};
    for (int i = 0; i < 2; ++i) {
        m_buttons[i].SubclassDlgItem(ids[i], this);
        m_buttons[i].m_pBitmap = &m_bitmap;
        m_buttons[i].m_clrTransparent = kTransparent;
    }
    m_edit.SubclassDlgItem(kEdit, this);
    m_edit.SetWindowText(m_strName);
    Layout();
    // The offered name selected whole, as a dialog's first edit takes the focus: a name typed at once
    // replaces it.
    m_edit.SetFocus();
    m_edit.SetSel(0, -1);
    // FALSE keeps the focus set above on the edit instead of letting the dialog choose one.
    return FALSE;
}

void CNameInputDlg::Layout()
{
    m_edit.MoveWindow(kMargin, kGap, kEditWidth, kEditHeight);
    const int top = kGap + kEditHeight + kGap;
    // The buttons end at the edit's right edge: OK starts at 16 + 240 - 192 - 8 = 56, Cancel at 56
    // + 96 + 8 = 160, ending at 256.
    const int okLeft = kMargin + kEditWidth - 2 * kButtonWidth - kGap;
    m_buttons[0].MoveWindow(okLeft, top, kButtonWidth, kButtonHeight);
    m_buttons[1].MoveWindow(okLeft + kButtonWidth + kGap, top, kButtonWidth, kButtonHeight);
    CRect client(0, 0, okLeft + 2 * kButtonWidth + kGap + kMargin, top + kButtonHeight + kGap);
    CRect window;
    GetWindowRect(&window);
    CRect inside;
    GetClientRect(&inside);
    // The wanted client size plus the frame, found as the window size less the client size, gives
    // the window size.
    SetWindowPos(nullptr, 0, 0, client.Width() + window.Width() - inside.Width(),
                 client.Height() + window.Height() - inside.Height(), SWP_NOMOVE | SWP_NOZORDER);
}

void CNameInputDlg::OnOkButton()
{
    m_edit.GetWindowText(m_strName);
    // Without a parent the text is only stored and nobody is told.
    if (m_pParentWnd != nullptr)
        m_pParentWnd->PostMessage(kNameEntered, 0, 0);
}

// Enter: as OK, then the text selected so that a refused name can be overtyped.
void CNameInputDlg::OnOK()
{
    OnOkButton();
    m_edit.SetFocus();
    m_edit.SetSel(0, -1);
}

void CNameInputDlg::OnCancel()
{
    m_nResult = 2;
    // Closing is posted, and OnClose ends the dialog with m_nResult.
    PostMessage(WM_CLOSE, 0, 0);
}

void CNameInputDlg::Accept()
{
    m_nResult = 1;
    PostMessage(WM_CLOSE, 0, 0);
}

// The caption's close box also comes here and keeps whatever m_nResult holds.
void CNameInputDlg::OnClose() { EndDialog(m_nResult); }
