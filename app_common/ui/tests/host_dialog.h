// A dialog that hosts the controls under test and plays the owner of the wait dialog.
#pragma once

#include <string>
#include <vector>

#include "dialog.h"
#include "resources.h"
#include "ui_clock.h"
#include "workers.h"

namespace host {

constexpr UINT kTemplate = 9101;
constexpr UINT kHandBack = 0x1400;
constexpr int kButtonId = 1000;  // owner-drawn, 120 x 24 pixels
constexpr int kEditId = 1001;
constexpr int kOtherEditId = 1002;
constexpr int kListId = 1003;  // report view, owner-drawn rows

void RegisterTemplate();

class HostDialog : public CDialog {
public:
    HostDialog() : CDialog(kTemplate) {}
    struct HandBack {
        WPARAM wParam;
        LPARAM lParam;
        int64_t atMs;
    };
    std::vector<HandBack> handBacks;
    std::vector<WPARAM> rangeChecks;
    std::vector<UINT> keys;
    COperationsWorker worker;
    bool goOnHandBack = true;

protected:
    LRESULT OnHandBack(WPARAM wParam, LPARAM lParam);
    LRESULT OnRangeChecked(WPARAM wParam, LPARAM)
    {
        rangeChecks.push_back(wParam);
        return 0;
    }
    LRESULT OnKey(WPARAM wParam, LPARAM)
    {
        keys.push_back(static_cast<UINT>(wParam));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

}  // namespace host
