// A camera_sim process behind the vision library, the stabilizer stand-in with its output scripted, and
// the program's files in a folder of the test's own.
#pragma once
#include "measurement_frame.h"
#include "olvo_hook.h"
#include "sim_camera.h"
#include "working_folder.h"

inline Olvo_FaceResult Tracked(int32_t trackingId, int32_t status, int32_t userId)
{
    Olvo_FaceResult face{};
    face.element[1] = trackingId;
    face.element[2] = face.element[3] = 200;
    face.element[4] = 120;
    face.element[27] = status;
    face.element[29] = userId;
    return face;
}

class MeasurementFrameTest : public camera_test::SimCamera {
protected:
    void SetUp() override
    {
        SimCamera::SetUp();
        device.fastDownload = 0;  // the image is read with the detection on a local link
        olvo_hook::Reset();
        block = CreateStabilizer(1);
        engine.addScene(camera_sim::vision::RandomScene(5, 0, 0, 1, 0));
    }
    void TearDown() override
    {
        DeleteStabilizer(block);
        SimCamera::TearDown();
    }

    WorkingFolder folder;
    StabilizerBlock* block = nullptr;
};
