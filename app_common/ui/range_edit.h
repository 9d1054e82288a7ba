// The plain edit of the programs and the numeric range edit that keeps its text inside a range.
#pragma once

#include <cstdint>

#include "../base/range.h"
#include "controls.h"

class COrgEdit : public CEdit {};

class CRangeEdit : public COrgEdit {
public:
    static constexpr UINT kChecked = 0x1401;  // posted to the parent after each check

    CRange m_range;
    BYTE m_bBusy = 0;  // set while the edit rewrites its own text

    void SetValue(int32_t value);
    // The text read like wcstol (0 without digits), clamped into the range.
    int32_t GetValue();

protected:
    void OnKillFocus(CWnd* newWnd) override;
    void OnChange();
    DECLARE_MESSAGE_MAP()

private:
    // Writes text back keeping the selection where it was.
    void Rewrite(int32_t value);
    void PostChecked();
};
