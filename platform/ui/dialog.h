// Dialogs from templates defined in code: modal (DoModal nests) and child (pages).
#pragma once

#include <chrono>

#include "window.h"

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};
// Binds a member control to the dialog's control id the first time.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog modally: the owner is disabled until EndDialog; -1 when it cannot be created.
    virtual INT_PTR DoModal();
    // A modeless or child dialog (child when the template has WS_CHILD).
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);
    // A stop signal asked the program to close (stop_signals.h): the dialog closes as its user would
    // close it; by default through its close box, which a disabled window (a modal dialog's owner) does
    // not take, and a dialog without one ends by itself (a wait dialog when its operation ends).
    virtual void OnStopRequest();
    // From the first stop signal on, a StopCloser step every 20 ms. UI thread.
    static void CloseAllOnStopRequest();

    // The close a stop signal asks for, one step at a time: the innermost running modal dialog is asked
    // (again each half second while it stays), then the next, until none runs; a message box is answered
    // as its Escape answers it. A dialog that has ended but whose DoModal has not returned yet is waited
    // for: its caller goes on first (posts that a sign-in has finished, say), as it does before the user
    // can reach the dialog outside, which takes no input until then.
    class StopCloser {
    public:
        void Step();

    private:
        const CDialog* asked_ = nullptr;  // asked again only once it had time to close
        std::chrono::steady_clock::time_point askedAt_;
    };
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    UINT TemplateId() const { return m_nIDHelp; }

    UINT m_nIDHelp = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    BOOL OnInitDialog() override;
    virtual void DoDataExchange(CDataExchange*) {}
    virtual void OnOK();
    virtual void OnCancel();
    void OnClose() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    BOOL CreateFromTemplate(CWnd* owner, bool modal);
    CWnd* DefaultOwner() const;
    bool modalEnded_ = false;
    int modalResult_ = -1;
    void* modalLoop_ = nullptr;
    HWND modalOwner_ = nullptr;  // the window the running modal loop disabled, enabled again when it has left
};

class CDialogEx : public CDialog {
public:
    using CDialog::CDialog;
};
