/*
 * A child tab strip holding one owner-drawn bitmap button. OnInitDialog sizes the strip around the
 * button, and a click marks the tab selected and posts the strip's window handle to the parent.
 */
#include "measure_tab_dlg.h"

#include "measure_messages.h"
#include "resources.h"

namespace {
constexpr int kMargin = 16, kButtonWidth = 120, kButtonHeight = 24;
}

void CMeasureTabDlg::RegisterResources()
{
    ui::DialogTemplate t;
    t.id = kTemplate;
    t.style = WS_CHILD;
    t.cx = 101;
    t.cy = 35;
    t.controls = {{ui::kButtonClass, kLiveButton, L"ライブ", BS_OWNERDRAW | WS_VISIBLE | WS_TABSTOP, 10, 10, 80, 15}};
    ui::RegisterDialogTemplate(t);
}

CMeasureTabDlg::CMeasureTabDlg(CWnd* parent) : CDialog(kTemplate, parent) {}

BEGIN_MESSAGE_MAP(CMeasureTabDlg, CDialog)
ON_BN_CLICKED(CMeasureTabDlg::kLiveButton, &CMeasureTabDlg::OnBnClickedLive)
END_MESSAGE_MAP()

BOOL CMeasureTabDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_button.SubclassDlgItem(kLiveButton, this);
    m_bitmap.LoadBitmap(kBitmapTab);
    m_button.m_pBitmap = &m_bitmap;
    m_button.m_clrTransparent = RGB(255, 0, 255);
    m_button.MoveWindow(kMargin, kMargin, kButtonWidth, kButtonHeight);
    // The strip wraps the button with kMargin on every side: 16 + 120 + 16 = 152 by 16 + 24 + 16 =
    // 56 pixels.
    SetWindowPos(nullptr, 0, 0, kMargin + kButtonWidth + kMargin, kMargin + kButtonHeight + kMargin,
                 SWP_NOMOVE | SWP_NOZORDER);
    return TRUE;
}

void CMeasureTabDlg::Select()
{
    // Each column change is followed by its own Invalidate; column 1 is the value left in place.
    m_button.m_nColumn = 0;
    m_button.Invalidate();
    m_button.m_nColumn = 1;
    m_button.Invalidate();
}

void CMeasureTabDlg::OnBnClickedLive()
{
    Select();
    // The strip's own HWND goes in wParam so the parent can tell which strip posted.
    GetParent()->PostMessage(measure_messages::kShowImageView, reinterpret_cast<WPARAM>(GetSafeHwnd()), 0);
}
