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
void CRegPreviewDlg::SetImage(const CImageData& image)
{
    m_resultDC.DrawImageOn(image, RGB(128, 128, 128));
    if (!m_bPaintPosted.exchange(true))
        PostMessage(WM_PAINT, 0, 0);
}

void CRegPreviewDlg::OnPaint()
{
    m_bPaintPosted = false;
    CPaintDC dc(this);
    dc.BitBlt(m_rcPreview.left, m_rcPreview.top, m_rcPreview.Width(), m_rcPreview.Height(), &m_resultDC, 0, 0, SRCCOPY);
}
