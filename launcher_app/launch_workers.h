#pragma once
// The two workers of one launch, owned by the main dialog. The watcher keeps the launcher hidden while
// the started program runs: it ends when the running byte drops or the program ends (a crash included),
// clears the token areas and shows the launcher again. The waiter reaps the program when it ends and
// then, when asked to, reports the end to the wait dialog. Only the waiter reaps; the watcher watches
// the program without reaping it. Both can be told to quit, so the dialog always joins them.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "process.h"

class CLaunchWorkers {
public:
    // Called on the workers' threads: they post to windows, never wait on the UI thread.
    struct Hooks {
        std::function<void(bool show)> showLauncher;  // from the watcher
        std::function<void()> watchEnded;             // after the launcher is shown again
        std::function<void()> programEnded;           // from the waiter, when it reports
    };
    // block: the hand-off block (nullptr when there is none: the watcher then ends at once).
    CLaunchWorkers(std::shared_ptr<win::StartedProcess> process, uint8_t* block, Hooks hooks);
    ~CLaunchWorkers();  // Quit
    CLaunchWorkers(const CLaunchWorkers&) = delete;
    CLaunchWorkers& operator=(const CLaunchWorkers&) = delete;

    // The watcher waits for Go, then hides the launcher until the program is done with the block.
    void StartWatcher();
    // The waiter reaps the program; with report it first waits for a Go given after this call and then
    // calls programEnded.
    void StartWaiter(bool report);
    void Go();
    // Both workers end soon; joins them. A program not reaped yet is left running.
    void Quit();
    // The waiter has reaped the program (the workers can be joined without waiting).
    bool Reaped();

    // How often the watcher reads the running byte (100 ms).
    static constexpr int kPollMs = 100;

private:
    void Watch();
    void Wait(bool report);
    bool WaitForGo();
    bool Sleep(int ms);  // false when told to quit

    std::shared_ptr<win::StartedProcess> process_;
    uint8_t* block_;
    Hooks hooks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool go_ = false;
    bool quit_ = false;
    bool reaped_ = false;
    std::thread watcher_, waiter_;
};
