// The two workers of a dialog that talks to the camera or the portal: the operations worker runs one
// stored operation per go behind the wait dialog; the continuous worker runs a loop that is stopped
// (and seen idle) before an operation runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "app.h"

class CWaitDlg;

class COperationsWorker {
public:
    // Returns TRUE for success; the result goes to the wait dialog as 0x5401 with lParam 1 or 0.
    using Operation = std::function<BOOL()>;
    ~COperationsWorker();
    // Starts the thread; oneShot: it waits for one go, reports once and ends.
    void Start(CWaitDlg* waitDialog, Operation operation, bool oneShot = false);
    // The owner's answer to the wait dialog's hand-back.
    void Go();
    // A go is pending, or its operation runs or is being reported.
    bool IsGoing() const { return go_.load() || running_.load(); }
    // Sets quit and waits without time-out until the thread has ended.
    void Stop();

private:
    static UINT Loop(LPVOID self);
    bool WaitForGo();
    CWaitDlg* waitDialog_ = nullptr;
    Operation operation_;
    bool oneShot_ = false;
    std::atomic<bool> go_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> quit_{false};
    std::mutex lock_;
    std::condition_variable wake_;
    CWinThread* thread_ = nullptr;
};

class CContinuousWorker {
public:
    using Step = std::function<void()>;
    ~CContinuousWorker();
    // Starts the thread idle; each turn of the loop while running calls step once.
    void Start(Step step);
    void Run();
    // Clears run without waiting: the current step finishes, no further one starts.
    void Halt();
    // Clears run and waits until the loop reports itself idle (the current step has finished).
    void Pause();
    bool IsIdle() const { return idle_.load(); }
    bool IsRunning() const { return run_.load(); }
    void Stop();

private:
    static UINT Loop(LPVOID self);
    Step step_;
    std::atomic<bool> run_{false};
    std::atomic<bool> quit_{false};
    std::atomic<bool> idle_{true};
    std::mutex lock_;
    std::condition_variable wake_;
    CWinThread* thread_ = nullptr;
};
