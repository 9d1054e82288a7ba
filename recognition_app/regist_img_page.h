// The registration dialog's image page: the face thumbnails of the selected user in a strip of cells,
// scrolled sideways, one selectable by mouse, and the buttons that delete the selected or all images.
#pragma once
#include <array>

#include "alpha_dc.h"
#include "dialog.h"
#include "org_bitmap.h"
#include "org_bmp_button.h"
#include "regist_model.h"

class CRegistImgPage : public CDialogEx {
public:
    static constexpr UINT kTemplate = 191;
    static constexpr int kDeleteButton = 1025, kDeleteAllButton = 1026, kScrollBar = 1034;
    static constexpr UINT kImageRequest = 0x3905;  // lParam: 0 selected image, 1 all images
    static constexpr int kCellSide = 80, kCellPitch = 88, kCellTop = 24;

    explicit CRegistImgPage(int32_t maxImages) : CDialogEx(kTemplate), m_nMaxImages(maxImages) {}
    ~CRegistImgPage() override;

    void ShowThumbnails(const std::array<FaceThumbnail, kMaxImages>* shown);
    void ClearThumbnails() { ShowThumbnails(nullptr); }
    int SelectedCell() const { return m_nSelected; }
    // The image number of the selected thumbnail; -1 when none is selected.
    int32_t SelectedImageNumber() const;
    int ShownCount() const { return m_nShown; }
    // The cell under a point of the strip (scrolled coordinates); -1 when none holds a thumbnail.
    int CellAt(CPoint strip) const;

protected:
    BOOL OnInitDialog() override;
    void OnPaint() override;
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnHelpInfo(HELPINFO*) override { return FALSE; }

private:
    void DrawStrip();
    int StripWidth() const;
    int StripHeight() const;
    int ScrollPos() const;

    int32_t m_nMaxImages;
    CDC m_stripDC;
    COrgBitmap m_stripBitmap;
    CRect m_rcStrip;
    const std::array<FaceThumbnail, kMaxImages>* m_pSlots = nullptr;
    int m_nShown = 0;
    int m_nSelected = -1;
    bool m_bCaptured = false;
    CAlphaDC m_alphaDC;
    HDRAWDIB m_hDrawDib = nullptr;
    CScrollBar m_scrollBar;
    COrgBitmap m_bitmap;
    COrgBmpButton m_buttons[2];
};
