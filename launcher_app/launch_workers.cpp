/*
 * Two threads share mutex_ and changed_, which guard go_, quit_ and reaped_. The watcher waits for
 * Go, then polls the running byte and the process every kPollMs; the waiter polls for the exit and
 * sets reaped_. Quit sets quit_ and joins both, so neither outlives the object.
 */
#include "launch_workers.h"

#include "handoff_block.h"

CLaunchWorkers::CLaunchWorkers(std::shared_ptr<win::StartedProcess> process, uint8_t* block, Hooks hooks)
    : process_(std::move(process)), block_(block), hooks_(std::move(hooks))
{
}

CLaunchWorkers::~CLaunchWorkers() { Quit(); }

void CLaunchWorkers::StartWatcher()
{
    watcher_ = std::thread([this] { Watch(); });
}

void CLaunchWorkers::StartWaiter(bool report)
{
    {
        // A reporting waiter takes a go of its own: the watcher's has been used.
        std::lock_guard lock(mutex_);
        go_ = false;
    }
    waiter_ = std::thread([this, report] { Wait(report); });
}

void CLaunchWorkers::Go()
{
    std::lock_guard lock(mutex_);
    go_ = true;
    changed_.notify_all();
}

void CLaunchWorkers::Quit()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        changed_.notify_all();
    }
    if (watcher_.joinable())
        watcher_.join();
    if (waiter_.joinable())
        waiter_.join();
}

bool CLaunchWorkers::Reaped()
{
    std::lock_guard lock(mutex_);
    return reaped_;
}

bool CLaunchWorkers::WaitForGo()
{
    std::unique_lock lock(mutex_);
    // A quit outweighs a go: false whenever quit_ is set.
    changed_.wait(lock, [&] { return go_ || quit_; });
    return !quit_;
}

bool CLaunchWorkers::Sleep(int ms)
{
    std::unique_lock lock(mutex_);
    // wait_for yields quit_, so Sleep(0) checks for a quit without waiting.
    return !changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return quit_; });
}

void CLaunchWorkers::Watch()
{
    if (!WaitForGo())
        return;
    hooks_.showLauncher(false);
    bool quit = false;
    while (block_ && handoff::IsRunning(block_) && !process_->HasEnded(0))
        if ((quit = !Sleep(kPollMs)))
            break;
    // The token areas are cleared even on a quit, so they do not outlast the launch.
    if (block_)
        handoff::ClearAfterRun(block_);
    if (quit)
        return;
    hooks_.showLauncher(true);
    hooks_.watchEnded();
}

void CLaunchWorkers::Wait(bool report)
{
    if (report && !WaitForGo())
        return;
    // The program's end is seen within a poll; quitting is seen as soon.
    while (!process_->WaitForExit(kPollMs))
        if (!Sleep(0))
            return;
    {
        std::lock_guard lock(mutex_);
        reaped_ = true;
    }
    if (report)
        hooks_.programEnded();
}
