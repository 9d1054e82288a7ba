// The small modal dialog that asks for a user name. OK (or Enter) hands the text to the owner as
// kNameEntered; only the owner's Accept ends the dialog with 1, so a refused name never comes back as
// the result of a later close.
#pragma once
#include "dialog.h"
#include "org_bitmap.h"
#include "org_bmp_button.h"

class CNameInputDlg : public CDialogEx {
public:
    static constexpr UINT kTemplate = 192;
    static constexpr int kEdit = 1036;
    static constexpr int kOkButton = 1007;
    static constexpr int kCancelButton = 1008;
    static constexpr UINT kNameEntered = 0x3410;

    static void RegisterTemplate();

    explicit CNameInputDlg(CWnd* owner = nullptr) : CDialogEx(kTemplate, owner) {}

    // The owner accepted the entered name: the dialog ends with 1.
    void Accept();

    CString m_strName;  // set before the dialog runs, read after it
    int m_nResult = 2;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;
    BOOL OnHelpInfo(HELPINFO*) override { return FALSE; }
    void OnOkButton();
    DECLARE_MESSAGE_MAP()

private:
    void Layout();

    CEdit m_edit;
    COrgBitmap m_bitmap;
    COrgBmpButton m_buttons[2];
};
