// A program on the window layer that shows its main dialog and waits: started by the tests to see it
// report its first idle to the program that started it.
#include <cstdlib>

#include "app.h"
#include "resources.h"
#include "test_dialogs.h"

namespace {

class IdleApp : public CWinApp {
public:
    // The start-up calls of the dialog programs, then the main dialog.
    BOOL InitInstance() override
    {
        INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        CWinApp::InitInstance();
        auto* shell = new CShellManager;
        SetRegistryKey(L"Local AppWizard-Generated Applications");
        m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
        ui::SelectProgram(L"Seelar");
        testdlg::RegisterTemplates();
        m_pMainWnd = &dialog_;
        dialog_.DoModal();
        delete shell;
        return FALSE;
    }

private:
    testdlg::RecordingDialog dialog_;
};

IdleApp g_app;

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return AfxWinMain(argc, argv);
}
