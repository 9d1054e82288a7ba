// The tab strip of a measurement dialog: one tab button (1015 "ライブ") that shows the image view.
#pragma once
#include "dialog.h"
#include "org_bitmap.h"
#include "org_bmp_button.h"

class CMeasureTabDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 178;
    static constexpr int kLiveButton = 1015;
    static constexpr UINT kBitmapTab = 179;

    static void RegisterResources();
    explicit CMeasureTabDlg(CWnd* parent);
    // Column 0, then 1: the selected look, repainted.
    void Select();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnHelpInfo(HELPINFO*) override { return FALSE; }
    void OnBnClickedLive();
    DECLARE_MESSAGE_MAP()

private:
    COrgBitmap m_bitmap;
    COrgBmpButton m_button{0, 2};
};
