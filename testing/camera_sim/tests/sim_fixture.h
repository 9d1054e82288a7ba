#pragma once
// A camera_sim process and one TCP command connection to it, for camera_sim's own tests.
#include "camera_sim_process.h"
#include "command_client.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace camera_sim {

using namespace std::chrono_literals;

inline constexpr auto replyWait = std::chrono::milliseconds(3000);

inline Bytes PasswordField(const std::string& password)
{
    Bytes field(65, 0);
    std::copy(password.begin(), password.end(), field.begin());
    return field;
}

class CameraSimFixture : public ::testing::Test {
protected:
    // Unasked frames go to the connections camera_sim has accepted, so a test starts once it has.
    CameraSimFixture()
    {
        if (!control.waitConnections(1, replyWait))
            throw std::runtime_error("camera_sim did not accept the connection");
    }

    Process cam{};
    Control& control = cam.control();
    CommandClient client{cam.options().address, cam.options().commandPort};

    // The next frame with this id (others are skipped).
    Frame Next(uint32_t commandId)
    {
        auto f = client.readFrame(commandId, replyWait);
        if (!f)
            throw std::runtime_error("frame did not come");
        return *f;
    }

    // A request and the next frame, whatever its id.
    Frame Exchange(uint32_t requestId, const Bytes& data)
    {
        client.request(requestId, data);
        auto reply = client.readFrame(replyWait);
        if (!reply)
            throw std::runtime_error("no reply");
        return *reply;
    }
};

}  // namespace camera_sim
