// A program on the window layer that stop signals close: its main dialog (with a close box) opens a
// dialog without one, which ends by itself once the file its argument names exists (as a wait dialog
// ends with its operation), and over that a dialog with a close box. It prints "ready" once all three
// show and each step of its close: "top closed", "inner ended", "inner returned" (the message the main
// dialog posts itself once the inner dialog's DoModal has returned), the answer of the box the main
// dialog's close asks, "main closed".
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "app.h"
#include "message_box.h"
#include "test_dialogs.h"

namespace {

constexpr UINT kOpenNext = WM_USER + 1;
constexpr UINT kInnerReturned = WM_USER + 2;
const char* gFile = "";

void Say(const char* line)
{
    std::puts(line);
    std::fflush(stdout);
}

class TopDialog : public CDialog {
public:
    TopDialog() : CDialog(testdlg::kModalFrameDialog) {}

protected:
    void OnShowWindow(BOOL show, UINT status) override
    {
        CDialog::OnShowWindow(show, status);
        if (show)
            Say("ready");
    }
    void OnClose() override
    {
        Say("top closed");
        EndDialog(0);
    }
};

// Opens the next dialog over itself once it shows.
class OpeningDialog : public CDialog {
public:
    using CDialog::CDialog;
    DECLARE_MESSAGE_MAP()

protected:
    virtual void OpenNext() = 0;
    void OnShowWindow(BOOL show, UINT status) override
    {
        CDialog::OnShowWindow(show, status);
        if (show)
            PostMessage(kOpenNext);
    }
    LRESULT OnOpenNext(WPARAM, LPARAM)
    {
        OpenNext();
        return 0;
    }
};

BEGIN_MESSAGE_MAP(OpeningDialog, CDialog)
ON_MESSAGE(kOpenNext, &OpeningDialog::OnOpenNext)
END_MESSAGE_MAP()

class InnerDialog : public OpeningDialog {
public:
    InnerDialog() : OpeningDialog(testdlg::kSmallDialog) {}

protected:
    void OpenNext() override
    {
        TopDialog top;
        top.DoModal();
        auto* poll = new QTimer(Widget());
        QObject::connect(poll, &QTimer::timeout, [this, poll] {
            if (QFile::exists(QString::fromLocal8Bit(gFile))) {
                poll->stop();
                Say("inner ended");
                EndDialog(0);
            }
        });
        poll->start(1);
    }
};

class MainDialog : public OpeningDialog {
public:
    MainDialog() : OpeningDialog(testdlg::kDialog) {}
    DECLARE_MESSAGE_MAP()

protected:
    void OpenNext() override
    {
        InnerDialog inner;
        inner.DoModal();
        PostMessage(kInnerReturned);
    }
    LRESULT OnInnerReturned(WPARAM, LPARAM)
    {
        Say("inner returned");
        return 0;
    }
    void OnClose() override
    {
        std::printf("%d\n", AfxMessageBox(L"close?", MB_OKCANCEL));
        Say("main closed");
        EndDialog(0);
    }
};

BEGIN_MESSAGE_MAP(MainDialog, OpeningDialog)
ON_MESSAGE(kInnerReturned, &MainDialog::OnInnerReturned)
END_MESSAGE_MAP()

class StopApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        if (__argc < 2)
            return FALSE;
        gFile = __argv[1];
        testdlg::RegisterTemplates();
        MainDialog dialog;
        m_pMainWnd = &dialog;
        dialog.DoModal();
        return FALSE;
    }
};

StopApp g_app;

}  // namespace

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
