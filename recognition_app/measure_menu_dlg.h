// The menu strip of a measurement dialog: the stop button (1003), the settings button (1004) and the
// result text between them in a large bold font, coloured by the result it shows.
#pragma once
#include <cstdint>

#include "controls.h"
#include "dialog.h"
#include "org_bitmap.h"
#include "org_bmp_button.h"

class CMeasureMenuDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 131;
    static constexpr int kStopButton = 1003, kSettingsButton = 1004, kResult = 1038;
    static constexpr UINT kBitmapRecognitionStop = 186, kBitmapSettings = 174;
    // The result kinds of SetResult.
    enum Result : int { kResultNg = -1, kResultUndecided = 0, kResultOk = 1, kResultEmpty = 2 };

    static void RegisterResources();

    // recognition: the stop button drawn from its own bitmap without text, as individual recognition has it.
    CMeasureMenuDlg(bool recognition, CWnd* parent);

    // The settings button moved to the right end of width, the result text up to it.
    void Resize(int width);
    // The result text at most as wide as the image less the stop button's margin on both sides.
    void FitResultWidth(int imageWidth);
    // -1 "NG" in red, 0 "?" in black, 1 "OK" in blue; anything else the empty text with the colour kept.
    void SetResult(int kind);
    COLORREF ResultColour() const { return m_clrResult; }

protected:
    BOOL OnInitDialog() override;
    CBrush* OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) override;
    void OnDestroy() override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnHelpInfo(HELPINFO*) override { return FALSE; }
    void OnBnClickedStop();
    void OnBnClickedSettings();
    DECLARE_MESSAGE_MAP()

private:
    CRect ChildRect(int id) const;

    bool m_bRecognition;
    COrgBitmap m_stopBitmap;
    COrgBitmap m_settingsBitmap;
    COrgBmpButton m_stopButton;
    COrgBmpButton m_settingsButton;
    CStatic m_result;
    CFont m_resultFont;
    COLORREF m_clrResult = RGB(0, 0, 0);
};
