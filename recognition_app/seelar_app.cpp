// The application object: registers the program's resources and runs the main dialog modally; the
// program ends when it closes.
#include "app.h"
#include "seelar_dlg.h"
#include "seelar_resources.h"

#include <cstdlib>

namespace {

class CSeelarApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        CWinApp::InitInstance();
        AfxEnableControlContainer();
        seelar::RegisterResources();
        CSeelarDlg dialog(CSeelarDlg::ModeFromArguments(__argc, __argv));
        // The launcher's block under the name the launcher was given (copies of the suite side by side).
        if (const char* name = std::getenv("SUITE_HANDOFF_BLOCK"); name && *name)
            dialog.handoffName = name;
        m_pMainWnd = &dialog;
        dialog.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
};

CSeelarApp theApp;

}  // namespace

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
