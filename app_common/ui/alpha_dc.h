// A filled off-screen image with an optional colour-keyed bitmap in its centre, used as a blend source.
#pragma once

#include "gdi.h"
#include "org_bitmap.h"

class CAlphaDC : public CDC {
public:
    ~CAlphaDC() override;
    // 1 on success, else the failed step's result.
    int Create(CDC* reference, int width, int height);
    void DrawBitmap();

    COrgBitmap m_bitmap;
    CBitmap* m_pSrcBitmap = nullptr;  // not owned
    COLORREF m_clrTransparent = 0;
    COLORREF m_clrBack = 0;
};
