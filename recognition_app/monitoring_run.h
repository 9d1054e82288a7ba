// The measurement loop of access monitoring on its worker thread with its presence log. The log's
// records belong to the worker while the loop runs and to the UI thread only before the first start
// and after a stop has seen the worker idle, so they need no lock of their own.
#pragma once
#include <functional>

#include "measurement_frame.h"
#include "presence_log.h"
#include "workers.h"

class CMonitoringRun {
public:
    // On the worker, for every measured frame (the owner draws it).
    using FrameEvent = std::function<void(const MeasuredFrame&)>;
    // On the worker, once a run: the running log refused a write (its lines wait for the next).
    using RefusedEvent = std::function<void()>;

    CMonitoringRun(
        CVisionDevice& device, StabilizerBlock& block, std::vector<RegisteredUser> users, FrameEvent frame,
        RefusedEvent refused = {}, CPresenceLog::Clock clock = [] { return std::time(nullptr); });
    ~CMonitoringRun();

    // UI thread. The log is prepared and the loop set running, once: a repeated show starts nothing.
    bool Start();
    // What the log's start found, as it was before the loop ran (the log itself is the worker's then).
    struct StartFindings {
        std::vector<std::wstring> recovered;                   // files earlier runs left, moved into the Log folder
        std::vector<std::wstring> setAside;                    // notes of interrupted copies not followed
        std::vector<CPresenceLog::UnfinishedMove> unfinished;  // spares waiting for the folder of their move
        std::vector<std::wstring> tooLarge;                    // spares too large to be logs, set aside
        bool folderHeldByAnother = false;
    };
    const StartFindings& Found() const { return found_; }
    // UI thread: clears run at once; the frame being measured is discarded.
    void Halt() { worker_.Halt(); }
    // Clears run and returns once the worker is idle.
    void Stop();
    void Resume(bool wasRunning);
    // Stops the loop first, then closes the open records and keeps or deletes the log.
    int32_t Finish();
    bool IsRunning() const { return worker_.IsRunning(); }
    const CPresenceLog& Log() const { return log_; }

private:
    void Step();

    CVisionDevice& device_;
    StabilizerBlock& block_;
    std::vector<RegisteredUser> users_;
    FrameEvent frame_;
    RefusedEvent refused_;
    bool refusalReported_ = false;
    StartFindings found_;
    CPresenceLog::Clock clock_;
    CPresenceLog log_;
    CContinuousWorker worker_;
};
