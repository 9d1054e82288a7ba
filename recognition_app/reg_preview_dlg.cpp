#include "reg_preview_dlg.h"

CRegPreviewDlg::~CRegPreviewDlg() { delete m_pClientDC; }

BOOL CRegPreviewDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    m_pClientDC = new CClientDC(this);
    m_resultDC.Create(m_pClientDC, m_rcPreview.Width(), m_rcPreview.Height());
    SetWindowPos(nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER);
    return TRUE;
}

void CRegPreviewDlg::SetImage(const CImageData& image)
{
    {
        std::lock_guard lock(m_imageLock);
        m_image = image;
    }
    if (!m_bPaintPosted.exchange(true))
        PostMessage(WM_PAINT, 0, 0);
}

void CRegPreviewDlg::OnPaint()
{
    m_bPaintPosted = false;
    CPaintDC dc(this);
    m_resultDC.FillSolidRect(0, 0, m_rcPreview.Width(), m_rcPreview.Height(), RGB(128, 128, 128));
    {
        std::lock_guard lock(m_imageLock);
        m_resultDC.DrawImage(m_image);
    }
    dc.BitBlt(m_rcPreview.left, m_rcPreview.top, m_rcPreview.Width(), m_rcPreview.Height(), &m_resultDC, 0, 0, SRCCOPY);
}
