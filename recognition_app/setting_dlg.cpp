/*
 * Builds the settings dialog and the templates of its two pages, then lets the pages edit a copy
 * of m_record. OnInitDialog creates both pages as children, fills them from m_record, sizes the
 * tab to the larger page and places the buttons under it. Switching tabs shows one page and hides
 * the other. OK gathers every page's values into a copy and accepts it only when the face size
 * range is in order; the pages are destroyed and deleted with the dialog.
 */
#include "setting_dlg.h"

#include <QWidget>

#include "resources.h"
#include "seelar_resources.h"

namespace {

constexpr COLORREF kTransparent = RGB(255, 0, 255);
constexpr int kTabOrigin = 8, kButtonGap = 8, kMargin = 8;

// Converts a child's screen rectangle into the parent's client coordinates.
CRect ChildRect(const CWnd* parent, const CWnd& child)
{
    CRect rect;
    child.GetWindowRect(&rect);
    parent->ScreenToClient(&rect);
    return rect;
}

// A page template: hidden child, labels in row order, then each edit followed by its spin button (the
// spin's buddy is the edit before it), "-" labels after the rows.
ui::DialogTemplate PageTemplate(UINT id, const std::vector<const wchar_t*>& labels, int edits, int dashes)
{
    // Every control starts at 0,0; the page's Layout places them. The dashes are pushed before the
    // edits, so each spin still follows its edit directly.
    ui::DialogTemplate t;
    t.id = id;
    t.style = WS_CHILD;
    t.cx = 316;
    t.cy = 183;
    const DWORD label = WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE;
    const DWORD edit = WS_VISIBLE | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP;
    const DWORD spin = WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
    for (size_t i = 0; i < labels.size(); ++i)
        t.controls.push_back(
            {ui::kStaticClass, CSettingBasePage::kFirstLabel + int(i), labels[i], label, 0, 0, 82, 14});
    for (int i = 0; i < dashes; ++i)
        t.controls.push_back({ui::kStaticClass, CSettingBasePage::kFirstDash + i, L"-",
                              WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE, 0, 0, 8, 14});
    for (int i = 0; i < edits; ++i) {
        t.controls.push_back({ui::kEditClass, CSettingBasePage::kFirstEdit + i, L"", edit, 0, 0, 40, 14});
        t.controls.push_back({ui::kUpDownClass, CSettingBasePage::kFirstSpin + i, L"", spin, 0, 0, 11, 14});
    }
    return t;
}

}  // namespace

void CSettingDlg::RegisterResources()
{
    ui::RegisterStrings({{kStringDetectionTab, L"顔検出"},
                         {kStringStabilizerTab, L"安定化"},
                         {kStringSizeRangeReversed, L"検出サイズの最小値が最大値より大きいため、\n設定できません。"}});
    ui::DialogTemplate dialog;
    dialog.id = kTemplate;
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    dialog.cx = 316;
    dialog.cy = 234;
    const DWORD button = BS_OWNERDRAW | WS_VISIBLE | WS_TABSTOP;
    dialog.controls = {
        {ui::kTabClass, kTab, L"", WS_VISIBLE, 0, 0, 198, 155},
        {ui::kButtonClass, kOkButton, L"OK", button, 0, 0, 50, 14},
        {ui::kButtonClass, kCancelButton, L"キャンセル", button, 0, 0, 50, 14},
    };
    ui::RegisterDialogTemplate(dialog);
    // Detection page: three labels and four edits (size minimum and maximum, threshold, retry
    // count), with one dash between the two sizes.
    ui::RegisterDialogTemplate(
        PageTemplate(CFenroParamSettingDlg::kTemplate, {L"検出サイズ", L"しきい値", L"リトライカウント"}, 4, 1));
    // Stabilizer page: five labels and seven edits, with two dashes for the up-down and left-right
    // ranges.
    ui::RegisterDialogTemplate(PageTemplate(CStabiLizerSettingDlg::kTemplate,
                                            {L"フレーム", L"占拠率", L"上下角度", L"左右角度", L"信頼度"}, 7, 2));
}

CSettingDlg::CSettingDlg(int32_t mode, CWnd* parent) : CDialog(kTemplate, parent), m_nMode(mode) {}

BEGIN_MESSAGE_MAP(CSettingDlg, CDialog)
ON_BN_CLICKED(CSettingDlg::kOkButton, &CSettingDlg::OnBnClickedOk)
ON_BN_CLICKED(CSettingDlg::kCancelButton, &CSettingDlg::OnBnClickedCancel)
ON_NOTIFY(TCN_SELCHANGE, CSettingDlg::kTab, &CSettingDlg::OnTabChanged)
END_MESSAGE_MAP()

BOOL CSettingDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_tab.SubclassDlgItem(kTab, this);
    // Owned by m_pages and deleted in OnDestroy.
    CSettingBasePage* pages[] = {new CFenroParamSettingDlg(m_nMode, this), new CStabiLizerSettingDlg(m_nMode, this)};
    for (CSettingBasePage* page : pages) {
        page->Create(page->TemplateId(), this);
        // Filled after Create, because ShowValues does nothing while the page has no window.
        page->SetValues(m_record);
        m_pages.push_back(page);
    }
    const wchar_t* detection = ui::FindString(kStringDetectionTab);
    const wchar_t* stabilizer = ui::FindString(kStringStabilizerTab);
    m_tab.InsertItem(0, detection != nullptr ? detection : L"");
    m_tab.InsertItem(1, stabilizer != nullptr ? stabilizer : L"");
    m_bitmap.LoadBitmap(seelar::kBitmapButtons);
    for (COrgBmpButton* button : {&m_okButton, &m_cancelButton}) {
        button->SubclassDlgItem(button == &m_okButton ? kOkButton : kCancelButton, this);
        button->m_pBitmap = &m_bitmap;
        button->m_nColumn = 0;
        button->m_bTextBesideImage = 0;
        button->m_clrTransparent = kTransparent;
    }
    // Runs once the pages exist, because the tab is sized from them.
    Layout();
    m_tab.SetCurSel(0);
    ShowPage(0);
    return TRUE;
}

void CSettingDlg::Layout()
{
    int width = 0, height = 0;
    for (CSettingBasePage* page : m_pages) {
        CRect rect;
        page->GetWindowRect(&rect);
        width = std::max(width, int(rect.Width()));
        height = std::max(height, int(rect.Height()));
    }
    m_tab.SetWindowPos(nullptr, kTabOrigin, kTabOrigin, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    CRect area = ChildRect(this, m_tab);
    // Only the top-left of this display area is used; the size comes from the largest page.
    m_tab.SendMessage(TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    for (CSettingBasePage* page : m_pages)
        page->SetWindowPos(nullptr, area.left, area.top, width, height, SWP_NOZORDER);
    CRect frame(area.left, area.top, area.left + width, area.top + height);
    // Converts the page area back to a tab window size; the edge metrics are added on top.
    m_tab.SendMessage(TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&frame));
    m_tab.SetWindowPos(nullptr, 0, 0, frame.right + GetSystemMetrics(SM_CXEDGE) - frame.left,
                       frame.bottom + GetSystemMetrics(SM_CYEDGE) - frame.top, SWP_NOMOVE | SWP_NOZORDER);
    const CRect tab = ChildRect(this, m_tab);
    const int w = ChildRect(this, m_okButton).Width();
    // OK's left edge is R - 2w - gap and Cancel's is R - w, so Cancel ends at the tab's right edge
    // R: with w 75, gap 8 and R 400, OK spans 317 to 392 and Cancel 325 to 400.
    m_okButton.SetWindowPos(nullptr, tab.right - 2 * w - kButtonGap, tab.bottom + kButtonGap, 0, 0,
                            SWP_NOSIZE | SWP_NOZORDER);
    m_cancelButton.SetWindowPos(nullptr, ChildRect(this, m_okButton).left + w + kButtonGap, tab.bottom + kButtonGap, 0,
                                0, SWP_NOSIZE | SWP_NOZORDER);
    const CRect cancel = ChildRect(this, m_cancelButton);
    // The window is sized to reach Cancel's bottom-right corner, plus the margin, frame and
    // caption.
    SetWindowPos(nullptr, 0, 0, GetSystemMetrics(SM_CXFRAME) + cancel.right + kMargin,
                 GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME) + cancel.bottom + kMargin,
                 SWP_NOMOVE | SWP_NOZORDER);
}

void CSettingDlg::ShowPage(int index)
{
    // An index out of range (TCM_GETCURSEL gives -1 when nothing is selected) hides every page and
    // focuses none.
    for (size_t i = 0; i < m_pages.size(); ++i)
        m_pages[i]->ShowWindow(int(i) == index ? SW_SHOW : SW_HIDE);
    if (index >= 0 && size_t(index) < m_pages.size())
        m_pages[size_t(index)]->SetFocus();
}

void CSettingDlg::OnTabChanged(NMHDR*, LRESULT* result)
{
    ShowPage(int(m_tab.SendMessage(TCM_GETCURSEL, 0, 0)));
    *result = 0;
}

void CSettingDlg::OnBnClickedOk()
{
    // Works on a copy, so a refused OK leaves m_record as it was.
    SettingRecord edited = m_record;
    for (CSettingBasePage* page : m_pages)
        page->GetValues(edited);
    // The camera would be sent a size range that takes no face; the user corrects it on the first page.
    const CRange& face = edited.detection.sizeRanges[kFaceIndex];
    // Equal bounds are accepted; a minimum of 200 over a maximum of 100 is refused.
    if (face.min > face.max) {
        MessageBox(ui::FindString(kStringSizeRangeReversed), nullptr, MB_OK | MB_ICONEXCLAMATION);
        m_tab.SetCurSel(0);
        ShowPage(0);
        // Field 0 of the first page is the face size minimum, and its text is selected.
        m_pages.front()->FocusField(0);
        return;
    }
    m_record = edited;
    EndDialog(1);
}

// 2 marks cancel, as the close box does.
void CSettingDlg::OnBnClickedCancel() { EndDialog(2); }

void CSettingDlg::OnClose()
{
    EndDialog(2);
    CDialog::OnClose();
}

void CSettingDlg::OnDestroy()
{
    CDialog::OnDestroy();
    for (CSettingBasePage* page : m_pages) {
        page->DestroyWindow();
        delete page;
    }
    m_pages.clear();
    // The bitmap is deleted only if it was loaded.
    if (m_bitmap.GetSafeHandle() != nullptr)
        m_bitmap.DeleteObject();
}
