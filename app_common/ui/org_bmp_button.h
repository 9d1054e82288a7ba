// The bitmap button of both programs: each state's cell of a strip (columns x 4 cells, stored turned
// over) stretched over the button, optional end caps, a caption and a focus rectangle.
#pragma once

#include "controls.h"
#include "org_bitmap.h"

class COrgBmpButton : public CButton {
public:
    COrgBmpButton(BYTE showFocus = 0, int columns = 1);

    CBitmap* m_pBitmap = nullptr;      // without it nothing is drawn
    CBitmap* m_pLeftBitmap = nullptr;  // optional end caps
    CBitmap* m_pRightBitmap = nullptr;
    COLORREF m_clrTransparent = static_cast<COLORREF>(-1);  // -1: cells are copied opaque
    COLORREF m_clrText;
    COLORREF m_clrDisabledText;
    int m_nColumns;
    int m_nColumn = 0;
    BYTE m_bTextBesideImage = 0;
    BYTE m_bShowFocus;

    void DrawItem(DRAWITEMSTRUCT* item) override;

protected:
    virtual void DrawImage(CDC* dc, CRect rect, CBitmap* main, CBitmap* left, CBitmap* right, int row);
    virtual void DrawLeftImage(CDC* dc, CBitmap* bitmap, int row, CRect& rect);
    virtual void DrawRightImage(CDC* dc, CBitmap* bitmap, int row, CRect& rect);
    virtual void DrawCenterImage(CDC* dc, CBitmap* bitmap, int row, CRect rect);
    // A 24-bit copy of the bitmap turned upside down, selected into memDC.
    virtual BOOL SelectAsDib(CDC* dc, CBitmap* bitmap, CDC& memDC, COrgBitmap& dib);
    virtual void GetBitmapInfoHeader(CBitmap* bitmap, BITMAPINFOHEADER& header);
    virtual void DrawCaption(CDC* dc, const CString& text, CRect rect, COLORREF colour);
    virtual UINT GetTextFormat();
    virtual CRect GetTextRect(CRect rect);

private:
    // Copies the cell of row (and the current column) onto the destination rectangle.
    void DrawCell(CDC* dc, CBitmap* bitmap, int row, const CRect& dest);
    // The cell size of a strip; false for a strip that has no cell of the current column or row.
    bool CellSize(CBitmap* bitmap, int& width, int& height) const;
};
