#pragma once
// A camera manager attached to a camera_sim process on local TCP. camera_sim accepts every vision
// command without answering it; a pump thread here hands each command to the simulated vision engine
// and sends its answer back as camera_sim's vision reply notification, so the vision library talks to
// the engine through the real camera link and the real socket.
#include "camera_manager.h"
#include "camera_sim_control.h"
#include "camera_sim_process.h"
#include "vision_unit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace camera_test {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

constexpr uint32_t visionCommand = 0x10055;
constexpr uint32_t visionReply = 0x40017;

class SimCamera : public testing::Test {
protected:
    void SetUp() override
    {
        cam.control().setReplyData(visionCommand, {1});
        pump = std::thread([this] { Pump(); });
        const TavikW_Result init = TavikW_LocalInitialize();
        ASSERT_TRUE(init == 1 || init == 4) << init;
        ASSERT_EQ(device.LocalConnect(cam.options().address.c_str(), cam.options().password.c_str()), 1);
    }

    void TearDown() override
    {
        stop = true;
        pump.join();
        TavikW_LocalDisconnect(device.handle);
        TavikW_LocalFinalize();
    }

    // The vision commands the library sent, in order (every block fetch included).
    std::vector<Bytes> sent()
    {
        std::lock_guard lock(sentMutex);
        return sentPackets;
    }
    void forget()
    {
        std::lock_guard lock(sentMutex);
        sentPackets.clear();
    }
    // The command codes sent, block fetches left out.
    std::vector<uint8_t> codes()
    {
        std::vector<uint8_t> out;
        for (const Bytes& p : sent())
            if (p.size() > 1 && p[1] != 0xFF)
                out.push_back(p[1] == 0x00 && p.size() > 7 ? p[7] : p[1]);
        return out;
    }

    camera_sim::Process cam;
    camera_sim::vision::Engine engine;
    CCameraManager manager;
    CVisionDevice& device = *manager.device;

private:
    // Each command is taken once and the others stay: the library sends the next one without waiting for
    // the reply when the camera link gave up on the one before (a busy machine), and a log cleared after
    // each command lost that next one, whose reply the library then waited for until its time-out.
    void Pump()
    {
        camera_sim::Control control(cam.controlPath());
        while (!stop) {
            auto frame = control.takeFrame(visionCommand, 50ms);
            if (!frame)
                continue;
            {
                std::lock_guard lock(sentMutex);
                sentPackets.push_back(frame->data);
            }
            const auto answer = engine.handle(frame->data);
            if (answer.send)
                control.notify(visionReply, answer.data);
        }
    }

    std::thread pump;
    std::atomic<bool> stop{false};
    std::mutex sentMutex;
    std::vector<Bytes> sentPackets;
};

}  // namespace camera_test
