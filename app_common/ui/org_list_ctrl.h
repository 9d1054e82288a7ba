// The programs' list control: columns that cannot be resized with the mouse, keys handed to the parent,
// and owner-drawn rows coloured by their OK / NG column.
#pragma once

#include "controls.h"

class COrgListCtrl : public CListCtrl {
public:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void DrawItem(DRAWITEMSTRUCT* item) override;
    void MeasureItem(MEASUREITEMSTRUCT* item) override;

protected:
    LRESULT OnSetFont(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};
