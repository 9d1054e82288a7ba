#include "reg_preview_dlg.h"

CRegPreviewDlg::~CRegPreviewDlg() { delete m_pClientDC; }

BOOL CRegPreviewDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    m_pClientDC = new CClientDC(this);
    m_resultDC.Create(m_pClientDC, m_rcPreview.Width(), m_rcPreview.Height());
    m_resultDC.FillSolidRect(0, 0, m_rcPreview.Width(), m_rcPreview.Height(), RGB(128, 128, 128));
    SetWindowPos(nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER);
    return TRUE;
}

// The camera image is scaled into the off-screen image here, on the preview worker: scaling a full camera
// image on the UI thread for every picture kept that thread painting and nothing else on a slow machine.
// The repaint of the preview's area is asked for, not posted as a message: requests pile up into one paint
// when the UI thread is slower than the camera, and only the area is copied to the screen.
void CRegPreviewDlg::SetImage(const CImageData& image)
{
    m_resultDC.DrawImageOn(image, RGB(128, 128, 128));
    InvalidateRect(&m_rcPreview, FALSE);
}

void CRegPreviewDlg::OnPaint()
{
    CPaintDC dc(this);
    dc.BitBlt(m_rcPreview.left, m_rcPreview.top, m_rcPreview.Width(), m_rcPreview.Height(), &m_resultDC, 0, 0, SRCCOPY);
}
