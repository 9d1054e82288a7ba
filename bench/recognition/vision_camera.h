// camera_sim with its own vision engine answering the vision commands: one person in front of a wall,
// the camera's 1280 x 720 detection image with every detection; the program's camera manager connected
// to it on local TCP, the program's files in a folder of their own.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "camera_manager.h"
#include "camera_sim_process.h"
#include "stabilizer_bridge.h"
#include "working_folder.h"

class VisionCamera {
public:
    VisionCamera()
    {
        cam.control().command("vision people 86400s 1");
        const TavikW_Result init = TavikW_LocalInitialize();
        if (init != 1 && init != 4)
            std::fprintf(stderr, "vision library start: %d\n", int(init));
        device.fastDownload = 0;  // the image is read with the detection on a local link
        if (device.LocalConnect(cam.options().address.c_str(), cam.options().password.c_str()) != 1)
            std::fprintf(stderr, "no connection to camera_sim\n");
        block = CreateStabilizer(1);
    }
    ~VisionCamera()
    {
        DeleteStabilizer(block);
        TavikW_LocalDisconnect(device.handle);
        TavikW_LocalFinalize();
    }

    // camera_sim reports on standard output; started with it pointed at stderr it stays out of the JSON.
    static std::unique_ptr<VisionCamera> Start()
    {
        std::fflush(stdout);
        const int out = dup(STDOUT_FILENO);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        auto camera = std::make_unique<VisionCamera>();
        dup2(out, STDOUT_FILENO);
        close(out);
        return camera;
    }

    WorkingFolder folder;
    camera_sim::Process cam;
    CCameraManager manager;
    CVisionDevice& device = *manager.device;
    StabilizerBlock* block = nullptr;
};
