// The settings dialog of a measurement mode: a tab per page (face detection, stabilizer) over a copy of
// the mode's settings record. OK (1) leaves the edited values in the record; a face size range whose
// minimum exceeds its maximum is refused with a message and the dialog stays open. Cancel and the close
// box end with 2 and leave the record to be ignored. It never talks to the camera or the settings file.
#pragma once
#include <vector>

#include "controls.h"
#include "dialog.h"
#include "org_bitmap.h"
#include "org_bmp_button.h"
#include "setting_pages.h"
#include "setting_record.h"

class CSettingDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 175;
    static constexpr int kTab = 1006, kOkButton = 1007, kCancelButton = 1008;
    static constexpr UINT kStringDetectionTab = 6000, kStringStabilizerTab = 6001, kStringSizeRangeReversed = 6002;

    // The templates of the dialog and its pages and the tab texts.
    static void RegisterResources();

    explicit CSettingDlg(int32_t mode, CWnd* parent = nullptr);

    // Filled by the caller before the dialog runs; holds the edited values after it returned 1.
    SettingRecord m_record;

protected:
    BOOL OnInitDialog() override;
    void OnClose() override;
    void OnDestroy() override;
    // Enter and Escape do not end the dialog; F1 does nothing.
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnHelpInfo(HELPINFO*) override { return FALSE; }
    void OnBnClickedOk();
    void OnBnClickedCancel();
    void OnTabChanged(NMHDR*, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void Layout();
    void ShowPage(int index);

    int32_t m_nMode;
    std::vector<CSettingBasePage*> m_pages;
    COrgBitmap m_bitmap;
    CTabCtrl m_tab;
    COrgBmpButton m_okButton{1, 1};
    COrgBmpButton m_cancelButton{1, 1};
};
