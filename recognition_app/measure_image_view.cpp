/*
 * Builds the image view of a measurement dialog and feeds it from the measurement worker.
 * OnInitDialog runs the derived CreateControls. That method sets up the buttons and the label
 * first, then lets the base make the client DC and call the virtual LayoutControls, and only then
 * creates the off-screen result image and the shown image against that DC. DrawResults draws each
 * frame into the result image, copies it whole into the shown image and invalidates; OnPaint
 * copies the shown image to the window. Each button keeps its state in its bitmap column: the
 * image button's column is stored through WriteImageFlag, and the recognition button's is posted
 * to the parent as a start or a stop.
 */
#include "measure_image_view.h"

#include "dib_section.h"
#include "measure_messages.h"
#include "measurement_frame.h"
#include "resources.h"

namespace {

// Colour key handed to both bitmap buttons as their transparent colour.
constexpr COLORREF kTransparent = RGB(255, 0, 255);
// The view's window size: the image fills its top 576 rows and the buttons sit in the strip below
// them.
constexpr int kViewWidth = 1024, kViewHeight = 640;
constexpr int kButtonTop = 584, kImageButtonLeft = 16, kRecognitionTop = 588;
constexpr int kRecognitionWidth = 136, kRecognitionHeight = 40;
// Passed unchanged to both drawing calls of the result image.
constexpr double kFaceFactor = 2.0 / 3.0;

// Resource text by id, or an empty string when none is registered, so SetWindowText never receives
// a null.
const wchar_t* String(UINT id)
{
    const wchar_t* text = ui::FindString(id);
    return text != nullptr ? text : L"";
}

}  // namespace

BOOL CMeasureBaseView::OnInitDialog()
{
    CDialog::OnInitDialog();
    CreateControls();
    return TRUE;
}

void CMeasureBaseView::CreateControls()
{
    m_pClientDC = new CClientDC(this);
    LayoutControls();
}

void CMeasureBaseView::LayoutControls()
{
    SetWindowPos(nullptr, 0, 0, kViewWidth, kViewHeight, SWP_NOMOVE | SWP_NOZORDER);
}

void CMeasureBaseView::OnDestroy()
{
    CDialog::OnDestroy();
    delete m_pClientDC;
    m_pClientDC = nullptr;
}

void CMeasureImageView::RegisterResources()
{
    ui::RegisterStrings({{kStringImage, L"画像表示"}, {kStringStart, L"認証スタート"}, {kStringStop, L"認証ストップ"}});
    ui::DialogTemplate t;
    t.id = kTemplate;
    t.style = WS_CHILD;
    t.cx = 683;
    t.cy = 394;
    t.controls = {
        {ui::kButtonClass, kImageButton, L"", BS_OWNERDRAW | WS_VISIBLE | WS_TABSTOP, 10, 360, 27, 15},
        {ui::kStaticClass, kImageLabel, L"", WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE, 40, 360, 100, 15},
    };
    ui::RegisterDialogTemplate(t);
}

CMeasureImageView::CMeasureImageView(int32_t mode, bool recognitionButton, CWnd* parent)
    : CMeasureBaseView(kTemplate, parent), m_nMode(mode), m_bRecognitionButton(recognitionButton)
{
}

BEGIN_MESSAGE_MAP(CMeasureImageView, CMeasureBaseView)
ON_BN_CLICKED(CMeasureImageView::kImageButton, &CMeasureImageView::OnBnClickedImage)
ON_BN_CLICKED(CMeasureImageView::kRecognitionButton, &CMeasureImageView::OnBnClickedRecognition)
END_MESSAGE_MAP()

void CMeasureImageView::CreateControls()
{
    m_imageButton.SubclassDlgItem(kImageButton, this);
    m_imageBitmap.LoadBitmap(kBitmapImage);
    m_imageButton.m_pBitmap = &m_imageBitmap;
    m_imageButton.m_clrTransparent = kTransparent;
    // The stored image flag picks the starting column, so the button opens in the saved state.
    m_imageButton.m_nColumn = ReadImageFlag() ? 1 : 0;

    m_imageLabel.SubclassDlgItem(kImageLabel, this);
    m_imageLabel.SetWindowText(String(kStringImage));

    if (m_bRecognitionButton) {
        m_recognitionBitmap.LoadBitmap(kBitmapRecognition);
        m_recognitionButton.Create(String(kStringStart), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                                   CRect(0, 0, kRecognitionWidth, kRecognitionHeight), this, kRecognitionButton);
        m_recognitionButton.m_pBitmap = &m_recognitionBitmap;
        m_recognitionButton.m_clrTransparent = kTransparent;
        LOGFONT font{};
        GetFont()->GetLogFont(&font);
        font.lfWeight = 700;
        m_boldFont.CreateFontIndirect(&font);
        m_recognitionButton.SetFont(&m_boldFont);
    }

    // The base makes m_pClientDC and runs LayoutControls. This call must come after the controls
    // exist and the bitmap is loaded, because the layout moves them and sizes them from the
    // bitmap, and before the result image, which is created against that DC.
    CMeasureBaseView::CreateControls();
    m_bResultDC = m_resultDC.Create(m_pClientDC, kImageWidth, kImageHeight) == 1 &&
                  m_shownDC.CreateCompatibleDC(m_pClientDC) &&
                  CreateDibSection24(m_pClientDC, kImageWidth, kImageHeight, m_shownBitmap);
    // The shown bitmap is selected only when every step succeeded; DrawResults and OnPaint do
    // nothing while m_bResultDC is false.
    if (m_bResultDC)
        m_shownDC.SelectObject(&m_shownBitmap);
    m_resultDC.FillSolidRect(0, 0, kImageWidth, kImageHeight, RGB(0, 0, 0));
    m_resultDC.SetScale(0.8);
}

void CMeasureImageView::LayoutControls()
{
    CMeasureBaseView::LayoutControls();
    BITMAP info{};
    m_imageBitmap.GetBitmap(&info);
    // The button takes half the bitmap's width and a quarter of its height: a 54 x 60 bitmap gives
    // 27 x 15, and the label then starts at 16 + 27 + 4 = 47 and runs 977 pixels to the view's
    // right edge.
    const int buttonWidth = info.bmWidth / 2, buttonHeight = info.bmHeight / 4;
    m_imageButton.MoveWindow(kImageButtonLeft, kButtonTop, buttonWidth, buttonHeight);
    const int labelLeft = kImageButtonLeft + buttonWidth + 4;
    m_imageLabel.MoveWindow(labelLeft, kButtonTop, kViewWidth - labelLeft, buttonHeight);
    // Centred over the image: 1024 / 2 - 136 / 2 = 444.
    if (m_bRecognitionButton)
        m_recognitionButton.MoveWindow(kImageWidth / 2 - kRecognitionWidth / 2, kRecognitionTop, kRecognitionWidth,
                                       kRecognitionHeight);
}

void CMeasureImageView::SetUserList(const std::vector<UserEntry>& users) { m_resultDC.m_users = users; }

void CMeasureImageView::DrawResults(const CImageData* image, const std::vector<StabilizedFace>& faces)
{
    if (!m_bResultDC)
        return;
    // Black only where the picture leaves margins (or everywhere without one).
    if (image == nullptr || image->IsEmpty() || !m_resultDC.DrawImageOn(*image, RGB(0, 0, 0)))
        m_resultDC.FillSolidRect(0, 0, kImageWidth, kImageHeight, RGB(0, 0, 0));
    // Mode 1 draws plain frames; every other mode draws labelled ones.
    if (m_nMode == 1)
        m_resultDC.DrawResultFrames(kFaceFactor, &faces);
    else
        m_resultDC.DrawLabeledResults(kFaceFactor, &faces);
    // Publishes the finished frame in one copy, then asks for a repaint without erasing, so the
    // paint never sees a frame half drawn.
    m_shownDC.BitBlt(0, 0, kImageWidth, kImageHeight, &m_resultDC, 0, 0, SRCCOPY);
    InvalidateRect(&m_imageRect, FALSE);
}

void CMeasureImageView::OnPaint()
{
    CPaintDC dc(this);
    if (m_bResultDC)
        dc.BitBlt(m_imageRect.left, m_imageRect.top, m_imageRect.Width(), m_imageRect.Height(), &m_shownDC, 0, 0,
                  SRCCOPY);
}

void CMeasureImageView::ShowRecognitionRunning(bool running)
{
    m_recognitionButton.m_nColumn = running ? 1 : 0;
    m_recognitionButton.SetWindowText(String(running ? kStringStop : kStringStart));
    m_recognitionButton.Invalidate();
}

// The column names the next press's action; the worker reads the flag afresh before every detection.
void CMeasureImageView::OnBnClickedImage()
{
    m_imageButton.m_nColumn = m_imageButton.m_nColumn == 1 ? 0 : 1;
    m_imageButton.Invalidate();
    // Stored after the column flips, so the flag matches what the button now shows.
    WriteImageFlag(m_imageButton.m_nColumn == 1);
}

void CMeasureImageView::OnBnClickedRecognition()
{
    // The running state is read from the button's column, so the click toggles whatever the button
    // shows. The button flips at once, and the parent later receives lParam 1 for a start or 0 for
    // a stop, once this handler has returned.
    const bool start = !RecognitionRunning();
    ShowRecognitionRunning(start);
    GetParent()->PostMessage(measure_messages::kStartStop, 0, start ? 1 : 0);
}

void CMeasureImageView::OnDestroy()
{
    // The off-screen images go before the base deletes the client DC they were created with.
    if (m_bResultDC)
        m_resultDC.Release();
    m_shownBitmap.DeleteObject();
    m_shownDC.DeleteDC();
    m_bResultDC = false;
    m_boldFont.DeleteObject();
    CMeasureBaseView::OnDestroy();
}
