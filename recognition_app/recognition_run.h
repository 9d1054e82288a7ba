// The measurement loop of individual recognition on its worker thread, and the start/stop rules the
// UI thread keeps. The worker measures, decides and draws; on OK or NG it reports the decision once
// and decides nothing more in that run. Only the UI thread starts or stops a run, so a decision that
// crosses the user's stop can never start a run or leave the loop running behind a stopped button.
#pragma once
#include <atomic>
#include <functional>

#include "measurement_frame.h"
#include "recognition_decision.h"
#include "workers.h"

class CRecognitionRun {
public:
    struct Events {
        // On the worker, for every measured frame: the verdict and the deciding face (or none).
        std::function<void(RecognitionVerdict, const MeasuredFrame&, const std::vector<StabilizedFace>&)> frame;
        // On the worker, once per run on OK or NG: the owner posts it to the UI thread.
        std::function<void()> decided;
    };

    CRecognitionRun(CVisionDevice& device, StabilizerBlock& block, Events events);
    ~CRecognitionRun();

    // UI thread. Taken only while no run is active and the worker is idle: the stabilizer is cleared and
    // the loop runs. False when refused.
    bool Start();
    // UI thread: clears run at once; the frame being measured is discarded.
    void Halt() { worker_.Halt(); }
    // Clears run and returns once the worker is idle (at most one detection exchange later). The owner
    // calls it on its operations worker while the wait dialog keeps the UI thread handling messages.
    void Stop();
    // After the settings dialog: the loop goes on only when it ran before, without clearing anything.
    void Resume(bool wasRunning);
    bool IsRunning() const { return worker_.IsRunning(); }
    bool IsIdle() const { return worker_.IsIdle(); }

private:
    void Step();

    CVisionDevice& device_;
    StabilizerBlock& block_;
    Events events_;
    std::atomic<bool> decided_{false};
    CContinuousWorker worker_;
};
