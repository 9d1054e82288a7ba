/*
 * Drives the monitoring loop. The constructor hands Step to the worker without running it; Start
 * prepares the log and copies its findings before letting the worker run; Finish pauses the worker
 * before closing the log. Each Step measures a frame, hands it to the owner, then updates
 * presence.
 */
#include "monitoring_run.h"

#include <chrono>
#include <thread>

CMonitoringRun::CMonitoringRun(CVisionDevice& device, StabilizerBlock& block, std::vector<RegisteredUser> users,
                               FrameEvent frame, RefusedEvent refused, CPresenceLog::Clock clock)
    : device_(device), block_(block), users_(std::move(users)), frame_(std::move(frame)), refused_(std::move(refused)),
      clock_(clock), log_(std::move(clock))
{
    worker_.Start([this] { Step(); });
}

CMonitoringRun::~CMonitoringRun() { worker_.Stop(); }

bool CMonitoringRun::Start()
{
    if (!log_.Start())
        return false;
    found_ = {log_.RecoveredFiles(), log_.SetAsideNotes(), log_.UnfinishedMoves(), log_.TooLargeFiles(),
              log_.FolderHeldByAnother()};
    worker_.Run();  // last: from here on the records are the worker's
    return true;
}

void CMonitoringRun::Stop() { worker_.Pause(); }

void CMonitoringRun::Resume(bool wasRunning)
{
    if (wasRunning)
        worker_.Run();
}

int32_t CMonitoringRun::Finish()
{
    worker_.Pause();
    return log_.Finish();
}

void CMonitoringRun::Step()
{
    MeasuredFrame frame;
    // The time is read before the measurement, so presence is stamped with the frame's start.
    const time_t now = clock_();
    if (MeasureFrame(device_, block_, ReadImageFlag(), &frame) != 0) {
        // A failed or skipped frame sleeps 1 ms and ends the step, neither drawn nor logged.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    frame_(frame);
    log_.UpdatePresence(frame.faces, users_, now);
    // refusalReported_ lets the refused event fire once for this object, even while the log keeps
    // refusing.
    if (!refusalReported_ && log_.Refusing()) {
        refusalReported_ = true;
        if (refused_)
            refused_();
    }
}
