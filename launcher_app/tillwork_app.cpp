// Tillwork: the application object runs the main dialog modally; the program ends with it.
#include <clocale>

#include "app.h"
#include "code_page.h"
#include "folders.h"
#include "resources.h"
#include "tillwork_dlg.h"
#include "tillwork_resources.h"

class CTillworkApp : public CWinApp {
public:
    CTillworkApp()
    {
        // Every relative file name of the launcher and every command line it starts is taken from here.
        SetCurrentDir(L"");
    }
    BOOL InitInstance() override
    {
        CWinApp::InitInstance();
        AfxEnableControlContainer();
        tillwork::RegisterResources();
        const wchar_t* locale = ui::FindString(tillwork::IDS_LOCALE);
        std::setlocale(LC_ALL, win::WideToNarrow(locale ? locale : L"").c_str());
        CTillworkDlg dialog;
        m_pMainWnd = &dialog;
        dialog.DoModal();
        return FALSE;
    }
};

CTillworkApp theApp;

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
