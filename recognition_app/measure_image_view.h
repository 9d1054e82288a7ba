// The image view of a measurement dialog: the camera image with the faces drawn over it (frames in
// individual recognition, labelled frames otherwise), the image on/off button (1019) and, in a
// recognition dialog, the start/stop button of a run (1037). The measurement worker draws into the
// off-screen result image under its lock, a whole frame at a time; the UI thread paints from it.
#pragma once
#include <cstdint>
#include <vector>

#include "controls.h"
#include "dialog.h"
#include "image_data.h"
#include "org_bitmap.h"
#include "org_bmp_button.h"
#include "result_dc.h"

class CMeasureBaseView : public CDialog {
public:
    using CDialog::CDialog;
    // On the measurement worker: the frame's image (or none) and faces; the window repaints from them.
    virtual void DrawResults(const CImageData* image, const std::vector<StabilizedFace>& faces) = 0;

protected:
    BOOL OnInitDialog() override;
    void OnDestroy() override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnHelpInfo(HELPINFO*) override { return FALSE; }
    // The client DC, then LayoutControls.
    virtual void CreateControls();
    // The view at 1024 x 640.
    virtual void LayoutControls();

    CClientDC* m_pClientDC = nullptr;
};

class CMeasureImageView : public CMeasureBaseView {
public:
    static constexpr UINT kTemplate = 180;
    static constexpr int kImageButton = 1019, kImageLabel = 1020, kRecognitionButton = 1037;
    static constexpr UINT kBitmapImage = 182, kBitmapRecognition = 187;
    static constexpr UINT kStringImage = 3104, kStringStart = 3105, kStringStop = 3106;
    static constexpr int kImageWidth = 1024, kImageHeight = 576;

    static void RegisterResources();

    // recognitionButton: the view of a recognition dialog, whatever its mode.
    CMeasureImageView(int32_t mode, bool recognitionButton, CWnd* parent);

    void DrawResults(const CImageData* image, const std::vector<StabilizedFace>& faces) override;
    // UI thread, while the worker does not draw.
    void SetUserList(const std::vector<UserEntry>& users);
    // UI thread: column 1 with "認証ストップ" while a run is active, else column 0 with "認証スタート".
    void ShowRecognitionRunning(bool running);
    bool RecognitionRunning() const { return m_recognitionButton.m_nColumn == 1; }

protected:
    void CreateControls() override;
    void LayoutControls() override;
    void OnPaint() override;
    void OnDestroy() override;
    void OnBnClickedImage();
    void OnBnClickedRecognition();
    DECLARE_MESSAGE_MAP()

private:
    int32_t m_nMode;
    bool m_bRecognitionButton;
    // The worker draws each result into m_resultDC and then publishes it whole into m_shownDC, which the
    // paint copies from: neither thread waits on the other for more than that copy, and no paint shows a
    // result half drawn.
    CTavikResultDC m_resultDC;
    CDC m_shownDC;
    COrgBitmap m_shownBitmap;
    bool m_bResultDC = false;
    CRect m_imageRect{0, 0, kImageWidth, kImageHeight};
    COrgBitmap m_imageBitmap;
    COrgBitmap m_recognitionBitmap;
    COrgBmpButton m_imageButton{0, 2};
    CStatic m_imageLabel;
    COrgBmpButton m_recognitionButton{0, 2};
    CFont m_boldFont;
};
