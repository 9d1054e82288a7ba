#include "secret_store_call.h"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

struct SecretStoreCall::Shared {
    enum class State { kWaiting, kRunning, kReturned };
    Call call;
    Done done;
    State state = State::kWaiting;
    bool prompting = false;  // the store shows a prompt for it
    bool cancelled = false;
    bool dropped = false;
    GCancellable* cancellable = g_cancellable_new();
    ~Shared() { g_object_unref(cancellable); }
};

namespace {

using Shared = SecretStoreCall::Shared;
using Clock = std::chrono::steady_clock;

std::atomic<int> g_waitMs{5000};

// The call thread's queue and every call's state, under one lock. Never destroyed: the call thread and
// the watches may still wait on it when the program ends.
struct Calls {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Shared>> waiting;
    std::shared_ptr<Shared> running;
    bool threadStarted = false;
};
Calls& g_calls = *new Calls;
thread_local bool t_onCallThread = false;

// A withdrawn call's prompt is no one's time any more.
bool StoreShowsPrompt() { return g_calls.running && g_calls.running->prompting && !g_calls.running->cancelled; }

void RunCalls()
{
    t_onCallThread = true;
    std::unique_lock<std::mutex> hold(g_calls.lock);
    for (;;) {
        g_calls.changed.wait(hold, [] { return !g_calls.waiting.empty(); });
        g_calls.running = g_calls.waiting.front();
        g_calls.waiting.pop_front();
        g_calls.running->state = Shared::State::kRunning;
        SecretStoreCall::Call call = std::move(g_calls.running->call);
        GCancellable* cancellable = g_calls.running->cancellable;
        hold.unlock();
        call(cancellable);
        call = nullptr;  // what it carried goes now, not with the last holder of the call's state
        hold.lock();
        g_calls.running->state = Shared::State::kReturned;
        g_calls.running->prompting = false;
        g_calls.running.reset();
        g_calls.changed.notify_all();
    }
}

// libsecret answers a cancel of a prompt with a call of its own, started on the cancelling thread; a
// context of its own keeps that call's reply away from the default context, which the window's thread runs.
void Cancel(GCancellable* cancellable)
{
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    g_cancellable_cancel(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

// Tells done what became of the call; done runs under the lock, so that Drop cannot return while it runs.
void Watch(const std::shared_ptr<Shared>& shared, std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> hold(g_calls.lock);
    bool toldUnanswered = false;
    Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        if (shared->dropped)
            return;
        if (shared->state == Shared::State::kReturned) {
            shared->done(true);
            return;
        }
        if (toldUnanswered) {
            g_calls.changed.wait(hold);
        } else if (StoreShowsPrompt()) {
            g_calls.changed.wait(hold);
            deadline = Clock::now() + wait;  // counted again once the prompt is over
        } else if (g_calls.changed.wait_until(hold, deadline) == std::cv_status::timeout &&
                   shared->state != Shared::State::kReturned && !shared->dropped && !StoreShowsPrompt()) {
            toldUnanswered = true;
            shared->done(false);
        }
    }
}

}  // namespace

SecretStoreCall::SecretStoreCall(Call call, Done done) : shared_(std::make_shared<Shared>())
{
    shared_->call = std::move(call);
    shared_->done = std::move(done);
    {
        std::lock_guard<std::mutex> hold(g_calls.lock);
        g_calls.waiting.push_back(shared_);
        // The call thread is never joined: a call the store never ends keeps it.
        if (!std::exchange(g_calls.threadStarted, true))
            std::thread(RunCalls).detach();
    }
    g_calls.changed.notify_all();
    std::thread(Watch, shared_, std::chrono::milliseconds(g_waitMs.load())).detach();
}

SecretStoreCall::~SecretStoreCall()
{
    Call unrun;
    bool cancel = false;
    {
        std::lock_guard<std::mutex> hold(g_calls.lock);
        shared_->dropped = true;
        const auto waiting = std::find(g_calls.waiting.begin(), g_calls.waiting.end(), shared_);
        if (waiting != g_calls.waiting.end()) {
            g_calls.waiting.erase(waiting);
            unrun = std::move(shared_->call);
        } else if (shared_->state == Shared::State::kRunning) {
            cancel = !std::exchange(shared_->cancelled, true);
        }
    }
    g_calls.changed.notify_all();
    if (cancel)
        Cancel(shared_->cancellable);
}

void SecretStoreCall::Drop()
{
    {
        std::lock_guard<std::mutex> hold(g_calls.lock);
        shared_->dropped = true;
    }
    g_calls.changed.notify_all();
}

void SecretStoreCall::SetWait(int ms) { g_waitMs = ms; }

void NoteStorePrompt(bool shown)
{
    {
        std::lock_guard<std::mutex> hold(g_calls.lock);
        if (!t_onCallThread || !g_calls.running)
            return;
        g_calls.running->prompting = shown;
    }
    g_calls.changed.notify_all();
}
