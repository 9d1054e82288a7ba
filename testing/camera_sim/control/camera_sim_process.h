#pragma once
// Starts camera_sim for a test, waits until it listens, and ends it with the test.
#include "camera_sim_control.h"

#include <array>
#include <memory>
#include <string>

namespace suite {
class ChildProcess;
class TempDir;
}

namespace camera_sim {

struct Options {
    std::string address;  // listen address; empty: suite::LoopbackAddress()
    std::string uid;      // P2P device UID; empty: no P2P device
    std::string password = "sim-password";
    uint16_t product = 4;  // device type in the version reply
    std::array<uint8_t, 4> version{4, 4, 4, 7};
    uint16_t statusMajor = 11;  // format major of the all-status reply
    uint16_t commandPort = 55555;
    uint16_t uploadPort = 55556;  // TCP port announced for firmware upload data on local sessions
    std::string registryDir;      // P2P_REGISTRY_DIR for the device; empty: inherited
};

class Process {
public:
    explicit Process(Options options = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    Control& control() { return *control_; }
    const Options& options() const { return options_; }
    const std::string& controlPath() const { return controlPath_; }
    bool running();
    // Ends camera_sim (SIGTERM, then SIGKILL); the destructor does the same.
    void stop();

private:
    Options options_;
    std::unique_ptr<suite::TempDir> dir_;
    std::string controlPath_;
    std::unique_ptr<suite::ChildProcess> child_;
    std::unique_ptr<Control> control_;
};

}  // namespace camera_sim
