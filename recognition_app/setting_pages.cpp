/*
 * Each page describes rows of fields, where each field pairs a range with a pointer into the
 * page's own m_values. InitPage walks the fields in row order and attaches edit and spin pairs
 * with consecutive ids, so the field order has to match the edit order of the template. ShowValues
 * and ReadValues copy between m_values and the edits only while the page has a window, and
 * SetValues and GetValues move whole sections between m_values and the record. Layout lays the
 * rows out one under another and sizes the page to fit them.
 */
#include "setting_pages.h"

namespace {

constexpr int kMargin = 16, kGap = 4;
// The camera takes face thresholds from 1; 0 would be refused when the settings are applied.
const CRange kFaceThresholdRange(1, 1000);
// Each range bounds both the edit and its spin.
const CRange kFaceSizeRange(20, 8192);
const CRange kRetryCountRange(0, 300);
const CRange kFrameCountRange(1, 20);
const CRange kRatioRange(0, 100);
const CRange kAngleRange(-90, 90);
const CRange kConfidenceRange(0, 1000);

}  // namespace

CSettingBasePage::CSettingBasePage(UINT templateId, int32_t mode, CWnd* parent)
    : CDialog(templateId, parent), m_nMode(mode)
{
}

BOOL CSettingBasePage::OnInitDialog()
{
    CDialog::OnInitDialog();
    InitPage();
    return TRUE;
}

void CSettingBasePage::InitPage()
{
    int index = 0;
    for (const Row& row : m_rows) {
        for (const Field& field : row.fields) {
            // The index runs across rows: on the detection page, fields 0 and 1 are the size
            // bounds, 2 the threshold and 3 the retry count.
            m_edits[index].SubclassDlgItem(kFirstEdit + index, this);
            m_spins[index].SubclassDlgItem(kFirstSpin + index, this);
            SetRange(m_edits[index], m_spins[index], field.range);
            ++index;
        }
    }
    ShowValues();
    Layout();
}

void CSettingBasePage::SetRange(CRangeEdit& edit, CSpinButtonCtrl& spin, const CRange& range)
{
    edit.m_range = range;
    // UDM_SETRANGE32 takes the minimum in wParam and the maximum in lParam.
    spin.SendMessage(UDM_SETRANGE32, WPARAM(range.min), LPARAM(range.max));
}

void CSettingBasePage::ShowValues()
{
    // Without a window this only leaves the values in m_values for InitPage to show.
    if (GetSafeHwnd() == nullptr)
        return;
    int index = 0;
    for (const Row& row : m_rows)
        for (const Field& field : row.fields)
            m_edits[index++].SetValue(*field.value);
}

void CSettingBasePage::ReadValues()
{
    if (GetSafeHwnd() == nullptr)
        return;
    int index = 0;
    for (const Row& row : m_rows)
        for (const Field& field : row.fields)
            *field.value = m_edits[index++].GetValue();
}

void CSettingBasePage::FocusField(int index)
{
    m_edits[index].SetFocus();
    // Selecting all the text lets typing replace the value.
    m_edits[index].SetSel(0, -1);
}

CRect CSettingBasePage::ChildRect(int id) const
{
    CRect rect;
    GetDlgItem(id)->GetWindowRect(&rect);
    ScreenToClient(&rect);
    return rect;
}

void CSettingBasePage::MoveChild(int id, int x, int y)
{
    GetDlgItem(id)->SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void CSettingBasePage::Layout()
{
    int top = kMargin, right = 0, bottom = 0;
    int edit = 0, dash = 0;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const int label = kFirstLabel + int(r);
        // Each row starts at the left margin; its fields follow the label, and a dash stands
        // between fields of the same row, as in the size minimum and maximum.
        MoveChild(label, kMargin, top);
        int x = ChildRect(label).right + kGap;
        for (size_t f = 0; f < m_rows[r].fields.size(); ++f, ++edit) {
            if (f > 0) {
                MoveChild(kFirstDash + dash, x + kGap, top);
                x = ChildRect(kFirstDash + dash++).right + kGap;
            }
            MoveChild(kFirstEdit + edit, x, top);
            // The spin is attached to the right edge of its edit.
            MoveChild(kFirstSpin + edit, ChildRect(kFirstEdit + edit).right, top);
            const CRect spin = ChildRect(kFirstSpin + edit);
            x = spin.right;
            right = std::max(right, int(spin.right));
            bottom = spin.bottom;
        }
        // The next row begins a margin below this row's label.
        top = ChildRect(label).bottom + kMargin;
    }
    SetWindowPos(nullptr, 0, 0, right + kMargin, bottom + kMargin, SWP_NOMOVE | SWP_NOZORDER);
}

CFenroParamSettingDlg::CFenroParamSettingDlg(int32_t mode, CWnd* parent) : CSettingBasePage(kTemplate, mode, parent)
{
    // The pointers aim into m_values, and SetValues assigns into that member rather than replacing
    // it, so they stay valid for the page's life.
    SetRows({{{{kFaceSizeRange, &m_values.sizeRanges[kFaceIndex].min},
               {kFaceSizeRange, &m_values.sizeRanges[kFaceIndex].max}}},
             {{{kFaceThresholdRange, &m_values.thresholds[kFaceIndex]}}},
             {{{kRetryCountRange, &m_values.retryCount}}}});
}

void CFenroParamSettingDlg::SetValues(const SettingRecord& record)
{
    m_values = record.detection;
    ShowValues();
}

void CFenroParamSettingDlg::GetValues(SettingRecord& record)
{
    ReadValues();
    record.detection = m_values;
}

CStabiLizerSettingDlg::CStabiLizerSettingDlg(int32_t mode, CWnd* parent) : CSettingBasePage(kTemplate, mode, parent)
{
    SetRows({{{{kFrameCountRange, &m_values.frameCount}}},
             {{{kRatioRange, &m_values.ratio}}},
             {{{kAngleRange, &m_values.upDownAngle.min}, {kAngleRange, &m_values.upDownAngle.max}}},
             {{{kAngleRange, &m_values.leftRightAngle.min}, {kAngleRange, &m_values.leftRightAngle.max}}},
             {{{kConfidenceRange, &m_values.confidence}}}});
}

void CStabiLizerSettingDlg::SetValues(const SettingRecord& record)
{
    m_values = record.stabilizer;
    ShowValues();
}

void CStabiLizerSettingDlg::GetValues(SettingRecord& record)
{
    ReadValues();
    record.stabilizer = m_values;
}
