#include "workers.h"

#include "wait_dlg.h"

// Every flag a worker waits on changes under its lock and wakes it, so the waits need no time-out (one of a
// millisecond woke each idle worker a thousand times a second).

COperationsWorker::~COperationsWorker() { Stop(); }

void COperationsWorker::Start(CWaitDlg* waitDialog, Operation operation, bool oneShot)
{
    if (thread_)
        return;
    waitDialog_ = waitDialog;
    operation_ = std::move(operation);
    oneShot_ = oneShot;
    go_ = false;
    quit_ = false;
    thread_ = AfxBeginThread(&COperationsWorker::Loop, this);
}

void COperationsWorker::Go()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        go_ = true;
    }
    wake_.notify_all();
}

void COperationsWorker::Stop()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_) {
        thread_->Join();
        delete thread_;
        thread_ = nullptr;
    }
}

bool COperationsWorker::WaitForGo()
{
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait(hold, [this] { return quit_ || go_; });
    // The go is taken here, not after the result is posted: the owner may answer the result with the next go
    // before this thread gets to run again.
    go_ = false;
    running_ = !quit_;
    return !quit_;
}

UINT COperationsWorker::Loop(LPVOID self)
{
    auto* worker = static_cast<COperationsWorker*>(self);
    while (worker->WaitForGo()) {
        BOOL result = worker->operation_ ? worker->operation_() : FALSE;
        ::PostMessage(worker->waitDialog_->GetSafeHwnd(), CWaitDlg::kWaitEnd, 0, result ? 1 : 0);
        worker->running_ = false;
        if (worker->oneShot_)
            break;
    }
    return 0;
}

CContinuousWorker::~CContinuousWorker() { Stop(); }

void CContinuousWorker::Start(Step step)
{
    if (thread_)
        return;
    step_ = std::move(step);
    run_ = false;
    quit_ = false;
    idle_ = true;
    thread_ = AfxBeginThread(&CContinuousWorker::Loop, this);
}

void CContinuousWorker::Run()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        run_ = true;
    }
    wake_.notify_all();
}

void CContinuousWorker::Halt()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        run_ = false;
    }
    wake_.notify_all();
}

void CContinuousWorker::Pause()
{
    std::unique_lock<std::mutex> hold(lock_);
    run_ = false;
    wake_.notify_all();
    wake_.wait(hold, [this] { return !thread_ || idle_; });
}

void CContinuousWorker::Stop()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
        run_ = false;
    }
    wake_.notify_all();
    if (thread_) {
        thread_->Join();
        delete thread_;
        thread_ = nullptr;
    }
}

UINT CContinuousWorker::Loop(LPVOID self)
{
    auto* worker = static_cast<CContinuousWorker*>(self);
    std::unique_lock<std::mutex> hold(worker->lock_);
    while (!worker->quit_) {
        if (!worker->run_) {
            if (!worker->idle_) {
                worker->idle_ = true;
                worker->wake_.notify_all();
            }
            worker->wake_.wait(hold);
            continue;
        }
        worker->idle_ = false;
        hold.unlock();
        worker->step_();
        hold.lock();
    }
    worker->idle_ = true;
    worker->wake_.notify_all();
    return 0;
}
