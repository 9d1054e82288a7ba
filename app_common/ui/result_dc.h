// Off-screen images of the recognition views: camera images fitted into an area, rectangles drawn in
// image coordinates, and stabilised faces with coloured frames and text labels.
#pragma once

#include <vector>

#include "gdi.h"
#include "image_data.h"
#include "org_bitmap.h"
#include "result_records.h"

class CResultDC : public CDC {
public:
    CResultDC();
    ~CResultDC() override;
    // 1 on success; 0 when the object already has a DC or a bitmap.
    virtual int Create(CDC* reference, int width, int height);
    virtual void Release();
    // Fits the image (centred, whole, as large as fits) and keeps scale and offsets for DrawRect. A YUV frame
    // of the live decoder is converted on its way. An empty image draws nothing and gives FALSE.
    virtual BOOL DrawImage(const CImageData& image);
    // DrawImage with the rest of the area in the background colour. The image and the margins are drawn
    // apart, each under the surface's lock, so a copy taken in between never shows a blank area: views that
    // another thread draws into use this.
    BOOL DrawImageOn(const CImageData& image, COLORREF background);
    virtual void GetImage(CImageData& image);
    // An outline of an image-coordinate rectangle with the current pen.
    virtual void DrawRect(int left, int top, int right, int bottom, double factor);
    virtual void SetScale(double scale);

    double Scale() const { return m_dScale; }
    CPoint Offset() const { return CPoint(m_nOffsetX, m_nOffsetY); }

protected:
    double m_dScale = 1.0;
    int m_nOffsetX = 0;
    int m_nOffsetY = 0;
    HDRAWDIB m_hDrawDib;
    COrgBitmap m_bitmap;
    int m_nWidth = 0;
    int m_nHeight = 0;
};

class CTavikResultDC : public CResultDC {
public:
    CTavikResultDC();
    ~CTavikResultDC() override;
    int Create(CDC* reference, int width, int height) override;
    void Release() override;
    // Green frames, then per face a darkened label box above its frame: ID, user, gender, age lines.
    void DrawLabeledResults(double factor, const std::vector<StabilizedFace>* faces);
    // Frames only: green without recognition, red for an unknown user, blue for a known one.
    void DrawResultFrames(double factor, const std::vector<StabilizedFace>* faces);

    std::vector<UserEntry> m_users;

private:
    struct LabelLine {
        CString text;
        COLORREF colour;
    };
    std::vector<LabelLine> LabelLines(const StabilizedFace& face) const;
    void DrawLabel(double factor, const StabilizedFace& face);

    CDC m_labelDC;
    COrgBitmap m_labelBitmap;
    BLENDFUNCTION m_blend{AC_SRC_OVER, 0, 0xA0, 0};
    CPen m_redPen{PS_SOLID, 1, RGB(255, 0, 0)};
    CPen m_greenPen{PS_SOLID, 1, RGB(0, 255, 0)};
};
