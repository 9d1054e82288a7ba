#pragma once
// A camera_sim process and libqlx connected to it over local TCP, with the session timers shortened.
#include "camera_sim_process.h"
#include "qlx_api.h"
#include "tarn_settings.h"
#include "temp_dir.h"
#include "child_process.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;
using camera_sim::Bytes;

// Camera changes seen by a QLX_CameraChangeCallback.
struct ChangeLog {
    std::mutex m;
    std::vector<std::pair<int32_t, int32_t>> events;  // event id, value

    static int32_t Callback(int32_t eventId, void* self, void* value)
    {
        auto* log = static_cast<ChangeLog*>(self);
        std::lock_guard<std::mutex> lock(log->m);
        log->events.emplace_back(eventId, value ? *static_cast<int32_t*>(value) : -1);
        return 0;
    }
    int count(int32_t eventId)
    {
        std::lock_guard<std::mutex> lock(m);
        int n = 0;
        for (auto& e : events)
            n += e.first == eventId;
        return n;
    }
};

class CameraTest : public testing::Test {
protected:
    CameraTest() { tarn_timing_reset(); }

    // Starts the camera, initialises the library for local use and connects; tests may set options and
    // timers first (the session's threads take their periods when they start).
    void StartCamera()
    {
        cam_ = std::make_unique<camera_sim::Process>(options_);
        ASSERT_EQ(QLX_LocalInitialize(), QLX_Result_Success);
        handle_ = QLX_LocalConnect(cam_->options().address.c_str(), options_.password.c_str());
        ASSERT_NE(handle_, nullptr);
    }

    void SetUp() override { StartCamera(); }

    void TearDown() override
    {
        if (handle_)
            QLX_LocalDisconnect(handle_);
        QLX_LocalFinalize();
        tarn_timing_reset();
    }

    camera_sim::Control& control() { return cam_->control(); }

    // Data of the first frame with this id that the camera received.
    Bytes received(uint32_t id)
    {
        auto frame = control().waitFrame(id, suite::kPatience);
        return frame ? frame->data : Bytes{};
    }

    camera_sim::Options options_;
    std::unique_ptr<camera_sim::Process> cam_;
    QLX_CameraHandle handle_ = nullptr;
};
