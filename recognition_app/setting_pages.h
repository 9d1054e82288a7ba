// The two pages of the settings dialog: on-camera face detection and stabilizer. Each page is a table of
// rows (a label, one or two range edits with their spin buttons); the base page sets the edits up, lays
// the rows out and moves values between the edits and the page's copy of its part of the record.
#pragma once
#include <utility>
#include <vector>

#include "controls.h"
#include "dialog.h"
#include "range_edit.h"
#include "setting_record.h"

class CSettingBasePage : public CDialog {
public:
    static constexpr int kFirstLabel = 1100, kFirstDash = 1110, kFirstEdit = 1130, kFirstSpin = 1150;
    static constexpr int kMaxEdits = 7;

    // Copies the page's part of the record; the edits show it when the page exists.
    virtual void SetValues(const SettingRecord& record) = 0;
    // The edits' values (clamped into their ranges) into the page's part of the record; the rest of the
    // part goes back as it came in.
    virtual void GetValues(SettingRecord& record) = 0;
    // The edit of a field (numbered in row order) takes the focus with its text selected, to be corrected.
    void FocusField(int index);

protected:
    // One edit: its range and the page's copy of the value it edits.
    struct Field {
        CRange range;
        int32_t* value;
    };
    // A row holds one field, or two with a "-" label between them. Edits, spin buttons and "-" labels
    // are numbered from their first ids in row order.
    struct Row {
        std::vector<Field> fields;
    };

    CSettingBasePage(UINT templateId, int32_t mode, CWnd* parent);
    // The rows point into the page's own copy of its values, a member of the derived page: its
    // constructor sets them once that member exists.
    void SetRows(std::vector<Row> rows) { m_rows = std::move(rows); }

    BOOL OnInitDialog() override;
    virtual void InitPage();
    virtual void Layout();
    void SetRange(CRangeEdit& edit, CSpinButtonCtrl& spin, const CRange& range);
    void ShowValues();
    void ReadValues();
    // Enter and Escape do nothing on a page; F1 neither.
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnHelpInfo(HELPINFO*) override { return FALSE; }

    int32_t m_nMode;

private:
    CRect ChildRect(int id) const;
    void MoveChild(int id, int x, int y);

    std::vector<Row> m_rows;
    CRangeEdit m_edits[kMaxEdits];
    CSpinButtonCtrl m_spins[kMaxEdits];
};

class CFenroParamSettingDlg : public CSettingBasePage {
public:
    static constexpr UINT kTemplate = 176;
    CFenroParamSettingDlg(int32_t mode, CWnd* parent);
    void SetValues(const SettingRecord& record) override;
    void GetValues(SettingRecord& record) override;

private:
    DetectionSettings m_values;
};

class CStabiLizerSettingDlg : public CSettingBasePage {
public:
    static constexpr UINT kTemplate = 177;
    CStabiLizerSettingDlg(int32_t mode, CWnd* parent);
    void SetValues(const SettingRecord& record) override;
    void GetValues(SettingRecord& record) override;

private:
    StabilizerSettings m_values;
};
