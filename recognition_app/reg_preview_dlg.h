// The registration dialog's preview page: the camera image the preview worker fetched, fitted into a
// 480 x 270 area on gray. The worker draws each image into the off-screen image (under its surface lock)
// and asks for the area's repaint; the page copies it on the UI thread.
#pragma once
#include "dialog.h"
#include "image_data.h"
#include "result_dc.h"

class CRegPreviewDlg : public CDialogEx {
public:
    static constexpr UINT kTemplate = 189;
    static constexpr int kWidth = 520, kHeight = 318;

    CRegPreviewDlg() : CDialogEx(kTemplate) {}
    ~CRegPreviewDlg() override;
    // From the preview worker: the image to show next (its area is repainted).
    void SetImage(const CImageData& image);
    // The area the image is fitted into.
    CSize PreviewSize() const { return CSize(m_rcPreview.Width(), m_rcPreview.Height()); }

protected:
    BOOL OnInitDialog() override;
    void OnPaint() override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnHelpInfo(HELPINFO*) override { return FALSE; }

private:
    CRect m_rcPreview{16, 8, 496, 278};
    CResultDC m_resultDC;
    CClientDC* m_pClientDC = nullptr;
};
