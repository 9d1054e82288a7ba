// How late the UI thread runs while a benchmark's dialog works: a task posted every 2 ms from a thread of
// its own records the delay between its posting and its run. The posting thread's own CPU time is kept,
// so that a row measuring the program's share of a core can leave the probe out of it.
#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

class UiLateness {
public:
    UiLateness()
        : poster_([this] {
              std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
              while (!stop_) {
                  next += std::chrono::milliseconds(2);
                  std::this_thread::sleep_until(next);
                  const std::chrono::steady_clock::time_point posted = std::chrono::steady_clock::now();
                  QMetaObject::invokeMethod(
                      qApp, [late = late_, posted] { late->push_back(Ms(std::chrono::steady_clock::now() - posted)); },
                      Qt::QueuedConnection);
              }
              timespec used{};
              clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
              cpuSeconds_ = double(used.tv_sec) + double(used.tv_nsec) / 1e9;
          })
    {
    }
    ~UiLateness() { Stop(); }
    void Stop()
    {
        stop_ = true;
        if (poster_.joinable())
            poster_.join();
    }
    // The posting thread's CPU time, once stopped.
    double CpuSeconds() const { return cpuSeconds_; }
    // Median, 99th percentile and maximum in ms, as counters of the row.
    void Report(benchmark::State& state)
    {
        std::vector<double> late = *late_;
        if (late.empty())
            return;
        std::sort(late.begin(), late.end());
        state.counters["ui_late_median_ms"] = late[late.size() / 2];
        state.counters["ui_late_p99_ms"] = late[std::min(late.size() - 1, late.size() * 99 / 100)];
        state.counters["ui_late_max_ms"] = late.back();
        state.counters["ui_tasks"] = double(late.size());
    }

private:
    static double Ms(std::chrono::steady_clock::duration d)
    {
        return std::chrono::duration<double, std::milli>(d).count();
    }

    // Shared with the tasks still queued when the probe is gone; only the UI thread touches it.
    std::shared_ptr<std::vector<double>> late_ = std::make_shared<std::vector<double>>();
    std::atomic<bool> stop_{false};
    std::atomic<double> cpuSeconds_{0};
    std::thread poster_;
};
