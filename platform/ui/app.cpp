#include "app.h"

#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QSocketNotifier>
#include <filesystem>

#include "dialog.h"
#include "gdi.h"
#include "process.h"
#include "resources.h"
#include "stop_signals.h"

namespace {
CWinApp* g_app = nullptr;

// Taken as the program starts: once its file has been replaced or removed (an update while it runs),
// the link names the file as "... (deleted)".
const std::wstring g_programFileName = [] {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).stem().wstring();
}();
}  // namespace

CWinApp::CWinApp(const wchar_t* appName) : m_appName(appName ? appName : L"") { g_app = this; }
CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }
const wchar_t* AfxGetAppName()
{
    if (g_app && !g_app->m_appName.empty())
        return g_app->m_appName.c_str();
    if (const wchar_t* title = ui::FindString(AFX_IDS_APP_TITLE))
        return title;
    return g_programFileName.c_str();
}

HICON CWinApp::LoadIcon(UINT id) const { return ui::LoadIconResource(id); }

int AfxWinMain(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (!g_app)
        return 1;
    // Input idle: the event loop (of the main dialog, typically) waits for input the first time.
    auto* dispatcher = QAbstractEventDispatcher::instance();
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [once] {
        QObject::disconnect(*once);
        win::SignalInputIdle();
    });
    // SIGINT and SIGTERM close the program as its user would; the handler only writes to a pipe that
    // this loop reads.
    std::unique_ptr<QSocketNotifier> stop;
    if (const int fd = win::WatchStopSignals(); fd >= 0) {
        stop = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(stop.get(), &QSocketNotifier::activated, [fd, notifier = stop.get()] {
            char byte;
            while (read(fd, &byte, 1) > 0) {
            }
            notifier->setEnabled(false);
            CDialog::CloseAllOnStopRequest();
        });
    }
    g_app->__argc = argc;
    g_app->__argv = argv;
    int code = g_app->InitInstance() ? QApplication::exec() : 0;
    g_app->ExitInstance();
    return code;
}

CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param) : thread_([this, proc, param] { exitCode_ = proc(param); }) {}

CWinThread::~CWinThread() { Join(); }

void CWinThread::Join()
{
    if (thread_.joinable())
        thread_.join();
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int, UINT, DWORD, void*)
{
    return proc ? new CWinThread(proc, param) : nullptr;
}
