#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "ui_clock.h"
#include "window.h"
#include "window_internal.h"

namespace ui {
namespace {

struct Timer {
    HWND wnd;
    UINT_PTR id;
    int64_t period;
    int64_t due;
    uint64_t order;  // timers due at the same moment fire in the order they were set
};

struct TimerService {
    std::vector<Timer> timers;
    bool virtualTime = false;
    int64_t virtualNow = 0;
    uint64_t nextOrder = 0;
    QElapsedTimer realClock;
    QTimer* wakeUp = nullptr;

    int64_t Now()
    {
        if (virtualTime)
            return virtualNow;
        if (!realClock.isValid())
            realClock.start();
        return realClock.elapsed();
    }

    // Index of the earliest timer due by limit, or -1.
    int NextDue(int64_t limit) const
    {
        int best = -1;
        for (int i = 0; i < static_cast<int>(timers.size()); ++i) {
            const Timer& t = timers[static_cast<size_t>(i)];
            if (t.due > limit)
                continue;
            if (best < 0 || t.due < timers[static_cast<size_t>(best)].due ||
                (t.due == timers[static_cast<size_t>(best)].due && t.order < timers[static_cast<size_t>(best)].order))
                best = i;
        }
        return best;
    }

    void Fire(size_t index)
    {
        Timer& t = timers[index];
        t.due += t.period;
        t.order = nextOrder++;
        HWND wnd = t.wnd;
        UINT_PTR id = t.id;
        SendMessage(wnd, WM_TIMER, id, 0);
    }

    void Rearm()
    {
        if (virtualTime)
            return;
        if (!wakeUp) {
            wakeUp = new QTimer(QCoreApplication::instance());
            wakeUp->setSingleShot(true);
            QObject::connect(wakeUp, &QTimer::timeout, [this] { FireRealDue(); });
        }
        if (timers.empty()) {
            wakeUp->stop();
            return;
        }
        int64_t next = std::min_element(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) {
                           return a.due < b.due;
                       })->due;
        wakeUp->start(static_cast<int>(std::max<int64_t>(0, next - Now())));
    }

    void FireRealDue()
    {
        int64_t now = Now();
        for (int i = NextDue(now); i >= 0; i = NextDue(now))
            Fire(static_cast<size_t>(i));
        Rearm();
    }
};

TimerService& Service()
{
    static TimerService service;
    return service;
}

}  // namespace

void UseVirtualClock()
{
    Service().virtualTime = true;
    if (Service().wakeUp)
        Service().wakeUp->stop();
}

int64_t ClockNowMs() { return Service().Now(); }

void ProcessPendingMessages()
{
    // Posted messages can post further ones; handle until the queue stays empty.
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void AdvanceClock(int64_t ms)
{
    TimerService& s = Service();
    int64_t target = s.virtualNow + ms;
    ProcessPendingMessages();
    for (int i = s.NextDue(target); i >= 0; i = s.NextDue(target)) {
        s.virtualNow = s.timers[static_cast<size_t>(i)].due;
        s.Fire(static_cast<size_t>(i));
        ProcessPendingMessages();
    }
    s.virtualNow = target;
    ProcessPendingMessages();
}

void SetWindowTimer(HWND wnd, UINT_PTR id, UINT elapseMs)
{
    TimerService& s = Service();
    KillWindowTimer(wnd, id);
    int64_t period = std::max<int64_t>(1, elapseMs);
    s.timers.push_back(Timer{wnd, id, period, s.Now() + period, s.nextOrder++});
    s.Rearm();
}

bool KillWindowTimer(HWND wnd, UINT_PTR id)
{
    auto& timers = Service().timers;
    auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.wnd == wnd && t.id == id; });
    if (it == timers.end())
        return false;
    timers.erase(it);
    return true;
}

void KillWindowTimers(HWND wnd)
{
    auto& timers = Service().timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.wnd == wnd; }),
                 timers.end());
}

}  // namespace ui
