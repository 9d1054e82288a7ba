/*
 * Builds the measurement dialog's child menu strip from an in-memory template and lays it out in
 * pixels at run time. OnInitDialog subclasses the three controls, gives the two owner-drawn
 * buttons their bitmaps, places the stop button, the result text and the settings button from left
 * to right, then sets the strip's height to fit them. Resize and FitResultWidth later move the
 * settings button and trim the result text, reading current positions back through ChildRect.
 * SetResult stores the colour that OnCtlColor applies when the static repaints, so the text and
 * its colour change together. Both buttons only post messages to the parent.
 */
#include "measure_menu_dlg.h"

#include "measure_messages.h"
#include "resources.h"
#include "seelar_resources.h"

namespace {

// Buttons draw pixels of this colour in their bitmaps as transparent.
constexpr COLORREF kTransparent = RGB(255, 0, 255);
// The settings button is a kSettingsSize square whose left edge sits kSettingsFromRight from the
// strip's right end, leaving 56 - 40 = 16 pixels beside it.
constexpr int kMargin = 16, kSettingsSize = 40, kSettingsTop = 8, kSettingsFromRight = 56;
constexpr int kStopWidth = 120, kStopHeight = 24;

}  // namespace

void CMeasureMenuDlg::RegisterResources()
{
    ui::DialogTemplate t;
    t.id = kTemplate;
    t.style = WS_CHILD;
    // OnInitDialog moves every control and resets the strip's height, so these template positions
    // only hold until then.
    t.cx = 693;
    t.cy = 40;
    const DWORD button = BS_OWNERDRAW | WS_VISIBLE | WS_TABSTOP;
    t.controls = {
        {ui::kButtonClass, kStopButton, L"ストップ", button, 10, 10, 80, 15},
        {ui::kButtonClass, kSettingsButton, L"", button, 650, 5, 27, 25},
        {ui::kStaticClass, kResult, L"", WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE, 100, 5, 500, 25},
    };
    ui::RegisterDialogTemplate(t);
}

CMeasureMenuDlg::CMeasureMenuDlg(bool recognition, CWnd* parent)
    : CDialog(kTemplate, parent), m_bRecognition(recognition), m_stopButton(0, 1), m_settingsButton(0, 1)
{
}

BEGIN_MESSAGE_MAP(CMeasureMenuDlg, CDialog)
ON_BN_CLICKED(CMeasureMenuDlg::kStopButton, &CMeasureMenuDlg::OnBnClickedStop)
ON_BN_CLICKED(CMeasureMenuDlg::kSettingsButton, &CMeasureMenuDlg::OnBnClickedSettings)
END_MESSAGE_MAP()

BOOL CMeasureMenuDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Subclassing attaches the template's controls to the member objects so the bitmaps and moves
    // below reach the real windows; CDialog::OnInitDialog must have run first.
    m_stopButton.SubclassDlgItem(kStopButton, this);
    m_settingsButton.SubclassDlgItem(kSettingsButton, this);
    m_result.SubclassDlgItem(kResult, this);
    m_stopBitmap.LoadBitmap(m_bRecognition ? kBitmapRecognitionStop : seelar::kBitmapButtons);
    m_settingsBitmap.LoadBitmap(kBitmapSettings);
    // The buttons hold pointers to member bitmaps, which live exactly as long as this dialog
    // object.
    m_stopButton.m_pBitmap = &m_stopBitmap;
    m_settingsButton.m_pBitmap = &m_settingsBitmap;
    m_stopButton.m_clrTransparent = m_settingsButton.m_clrTransparent = kTransparent;

    int stopWidth = kStopWidth, stopHeight = kStopHeight;
    if (m_bRecognition) {
        // One cell of the strip, its picture saying what the button does.
        BITMAP info{};
        m_stopBitmap.GetBitmap(&info);
        stopWidth = info.bmWidth;
        // The recognition stop bitmap is read as four equal cells stacked vertically, so the
        // button takes one cell: a 120x96 bitmap gives a 120x24 button.
        stopHeight = info.bmHeight / 4;
        m_stopButton.SetWindowText(L"");
    }
    m_stopButton.MoveWindow(kMargin, kMargin, stopWidth, stopHeight);
    CRect client;
    GetClientRect(&client);
    const int settingsLeft = client.Width() - kSettingsFromRight;
    m_settingsButton.MoveWindow(settingsLeft, kSettingsTop, kSettingsSize, kSettingsSize);
    // The result text starts 8 pixels right of the stop button and ends kMargin short of the
    // settings button: with a 120-wide stop button and a 700-pixel client, it runs from 144 for
    // 644 - 16 - 144 = 484 pixels.
    const int resultLeft = kMargin + stopWidth + 8;
    m_result.MoveWindow(resultLeft, kSettingsTop, settingsLeft - kMargin - resultLeft, kSettingsSize);
    // The height covers the settings button plus a bottom margin, 8 + 40 + 16 = 64 pixels; the
    // width stays the client width.
    const int stripHeight = kSettingsTop + kSettingsSize + kMargin;
    SetWindowPos(nullptr, 0, 0, client.Width(), stripHeight, SWP_NOMOVE | SWP_NOZORDER);

    LOGFONT font{};
    GetFont()->GetLogFont(&font);
    // The dialog font scaled by 2.5 and bold; a negative lfHeight stays negative, so it keeps its
    // character-height meaning.
    font.lfHeight = LONG(font.lfHeight * 2.5);
    font.lfWeight = 700;
    m_resultFont.CreateFontIndirect(&font);
    m_result.SetFont(&m_resultFont);
    m_result.SetWindowText(L"");
    return TRUE;
}

CRect CMeasureMenuDlg::ChildRect(int id) const
{
    CRect r;
    GetDlgItem(id)->GetWindowRect(&r);
    ScreenToClient(&r);
    return r;
}

void CMeasureMenuDlg::Resize(int width)
{
    CRect client;
    GetClientRect(&client);
    // The settings button keeps its 56-pixel offset from the new right end; the result keeps its
    // left and top and stops 8 pixels short of the button, taking the strip's client height.
    m_settingsButton.MoveWindow(width - kSettingsFromRight, kSettingsTop, kSettingsSize, kSettingsSize);
    const CRect result = ChildRect(kResult);
    m_result.MoveWindow(result.left, result.top, width - kSettingsFromRight - 8 - result.left, client.Height());
}

void CMeasureMenuDlg::FitResultWidth(int imageWidth)
{
    const CRect result = ChildRect(kResult);
    // The limit is the image width less the stop button's right edge on each side: a 640-pixel
    // image with the button ending at 136 allows 640 - 272 = 368. The text is only ever narrowed
    // here, never widened.
    const int widest = imageWidth - 2 * ChildRect(kStopButton).right;
    if (result.Width() > widest)
        m_result.MoveWindow(result.left, result.top, widest, result.Height());
}

void CMeasureMenuDlg::SetResult(int kind)
{
    // Any other kind, kResultEmpty included, clears the text and leaves m_clrResult as it was.
    const wchar_t* text = L"";
    switch (kind) {
    case kResultNg:
        text = L"NG";
        m_clrResult = RGB(255, 0, 0);
        break;
    case kResultUndecided:
        text = L"?";
        m_clrResult = RGB(0, 0, 0);
        break;
    case kResultOk:
        text = L"OK";
        m_clrResult = RGB(0, 0, 255);
        break;
    default:
        break;
    }
    m_result.SetWindowText(text);
    // The repaint sends the control-colour message, so OnCtlColor applies the colour chosen above.
    m_result.Invalidate();
}

CBrush* CMeasureMenuDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind)
{
    // Only the result static gets the text colour; the base class still supplies the brush.
    if (kind == CTLCOLOR_STATIC && wnd == &m_result)
        dc->SetTextColor(m_clrResult);
    return CDialog::OnCtlColor(dc, wnd, kind);
}

void CMeasureMenuDlg::OnDestroy()
{
    CDialog::OnDestroy();
    // The font is deleted after the base's destroy, once the static that uses it is gone.
    m_resultFont.DeleteObject();
}

// Posted, not sent, so the parent handles it after this click has returned.
void CMeasureMenuDlg::OnBnClickedStop() { GetParent()->PostMessage(measure_messages::kStopAndClose, 0, 0); }

void CMeasureMenuDlg::OnBnClickedSettings() { GetParent()->PostMessage(measure_messages::kSettings, 0, 0); }
