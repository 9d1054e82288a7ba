#include "recognition_run.h"

#include <chrono>
#include <thread>

CRecognitionRun::CRecognitionRun(CVisionDevice& device, StabilizerBlock& block, Events events)
    : device_(device), block_(block), events_(std::move(events))
{
    worker_.Start([this] { Step(); });
}

CRecognitionRun::~CRecognitionRun() { worker_.Stop(); }

bool CRecognitionRun::Start()
{
    if (worker_.IsRunning() || !worker_.IsIdle())
        return false;
    ClearStabilizer(&block_);
    decided_ = false;
    worker_.Run();
    return true;
}

void CRecognitionRun::Stop() { worker_.Pause(); }

void CRecognitionRun::Resume(bool wasRunning)
{
    if (wasRunning)
        worker_.Run();
}

void CRecognitionRun::Step()
{
    // A decided run waits for the UI thread's stop; a pause keeps it from spinning meanwhile.
    if (decided_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    MeasuredFrame frame;
    if (MeasureFrame(device_, block_, ReadImageFlag(), &frame) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    if (!worker_.IsRunning())
        return;  // stopped meanwhile: what this frame would decide belongs to no run
    const std::vector<StabilizedFace> first = SelectFirstFace(frame.faces);
    const RecognitionVerdict verdict = DecideRecognition(first);
    events_.frame(verdict, frame, first);
    if (verdict != kVerdictUndecided) {
        decided_ = true;
        events_.decided();
    }
}
