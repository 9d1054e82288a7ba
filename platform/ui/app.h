// The application object and worker threads started like the class library's threads.
#pragma once

#include <thread>

#include "window.h"

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(const wchar_t* appName = nullptr);
    ~CWinApp() override;
    // FALSE ends the program without a message loop of its own (the dialog programs do so).
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }
    // The program icon from the resource folder ("icon<id>.bmp"); null when there is none.
    HICON LoadIcon(UINT id) const;
    // The registry has no place here (settings are profile files); kept so program code reads the same.
    void SetRegistryKey(const wchar_t* key) { m_registryKey = key ? key : L""; }
    CWnd* m_pMainWnd = nullptr;
    std::wstring m_appName;
    std::wstring m_registryKey;
    DWORD m_dwRestartManagerSupportFlags = 0;
    int __argc = 0;
    char** __argv = nullptr;
};

constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x1;
constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_ALL_ASPECTS = 0x2E;
constexpr UINT AFX_IDS_APP_TITLE = 0xE000;

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// The program's name: the application object's, else string AFX_IDS_APP_TITLE, else the program file's as
// it was when the program started. Message boxes without a caption of their own show it.
const wchar_t* AfxGetAppName();
// Creates the Qt application and runs the application object; returns the exit code. The first time the
// UI thread runs out of work it tells a starter waiting for the program's input idle that it is ready.
// SIGINT and SIGTERM close the program's dialogs as their user would (CDialog::CloseAllOnStopRequest);
// a second one ends it at once (platform/win stop_signals.h).
int AfxWinMain(int argc, char** argv);
// Control containment, common-control classes and the shell manager need nothing here; kept so program
// code reads the same.
inline void AfxEnableControlContainer() {}
inline BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*) { return TRUE; }
class CShellManager {
public:
    CShellManager() {}
    ~CShellManager() {}
};

using AFX_THREADPROC = UINT (*)(LPVOID);

class CWinThread {
public:
    CWinThread(AFX_THREADPROC proc, LPVOID param);
    // Joins a thread still running: a thread object never outlives its thread.
    ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;
    // Waits without time-out until the thread has ended.
    void Join();
    UINT ExitCode() const { return exitCode_; }

private:
    UINT exitCode_ = 0;
    std::thread thread_;
};

// The caller owns the returned object: Join it, then delete it.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = 0, UINT stackSize = 0, DWORD flags = 0,
                           void* security = nullptr);
