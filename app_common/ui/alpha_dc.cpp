#include "alpha_dc.h"

#include <algorithm>

#include "dib_section.h"

CAlphaDC::~CAlphaDC()
{
    m_bitmap.DeleteObject();
    DeleteDC();
}

int CAlphaDC::Create(CDC* reference, int width, int height)
{
    m_clrBack = RGB(49, 106, 197);
    int created = CreateCompatibleDC(reference);
    if (created != 1)
        return created;
    CreateDibSection24(reference, width, height, m_bitmap);
    SelectObject(&m_bitmap);
    FillSolidRect(0, 0, width, height, m_clrBack);
    if (m_pSrcBitmap)
        DrawBitmap();
    return 1;
}

void CAlphaDC::DrawBitmap()
{
    BITMAP target{}, source{};
    if (!m_pSrcBitmap || !GetSafeHdc() || !m_bitmap.GetBitmap(&target) || !m_pSrcBitmap->GetBitmap(&source))
        return;
    int x = target.bmWidth / 2 - source.bmWidth / 2;
    int y = target.bmHeight / 2 - source.bmHeight / 2;
    CDC memDC;
    memDC.CreateCompatibleDC(this);
    memDC.SelectObject(m_pSrcBitmap);
    TransparentBlt(x, y, std::min(target.bmWidth, source.bmWidth), std::min(target.bmHeight, source.bmHeight), &memDC,
                   0, 0, source.bmWidth, source.bmHeight, m_clrTransparent);
    memDC.DeleteDC();
}
