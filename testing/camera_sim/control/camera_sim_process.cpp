/*
 * Runs camera_sim as a child process for one test. The constructor builds its command line from
 * Options and starts it with its files in a fresh temporary directory. It then blocks until the
 * ready file appears and connects a Control client over the control socket in that directory.
 * stop, which the destructor also calls, drops the client before it terminates the child.
 */
#include "camera_sim_process.h"

#include "child_process.h"
#include "loopback.h"
#include "temp_dir.h"

#include <csignal>
#include <sys/stat.h>

namespace camera_sim {

Process::Process(Options options) : options_(std::move(options)), dir_(std::make_unique<suite::TempDir>())
{
    if (options_.address.empty())
        options_.address = suite::LoopbackAddress();
    controlPath_ = dir_->file("control.sock");
    std::string ready = dir_->file("ready");
    const auto& v = options_.version;
    std::vector<std::string> args{
        "--address",
        options_.address,
        "--port",
        std::to_string(options_.commandPort),
        "--upload-port",
        std::to_string(options_.uploadPort),
        "--password",
        options_.password,
        "--device-type",
        std::to_string(options_.product),
        "--version",
        std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]),
        "--status-major",
        std::to_string(options_.statusMajor),
        "--control",
        controlPath_,
        "--ready-file",
        ready,
    };
    if (!options_.uid.empty()) {
        args.push_back("--uid");
        args.push_back(options_.uid);
    }
    std::map<std::string, std::string> env;
    if (!options_.registryDir.empty())
        env["P2P_REGISTRY_DIR"] = options_.registryDir;
    child_ = std::make_unique<suite::ChildProcess>(CAMERA_SIM_EXECUTABLE, args, env);

    struct stat st {};
    // The wait ends when the ready file exists or when the child has exited; the running() check
    // below tells an early exit apart from a successful start.
    bool up = suite::WaitFor([&] { return stat(ready.c_str(), &st) == 0 || !child_->running(); });
    if (!up || !child_->running())
        throw ControlError("camera_sim did not come up on " + options_.address);
    control_ = std::make_unique<Control>(controlPath_);
}

Process::~Process() { stop(); }

bool Process::running() { return child_ && child_->running(); }

void Process::stop()
{
    control_.reset();
    if (!child_)
        return;
    child_->kill(SIGTERM);
    // SIGTERM gets five seconds; a negative wait result is taken as still running and escalates to
    // SIGKILL with a second five-second wait.
    if (child_->wait(std::chrono::seconds(5)) < 0) {
        child_->kill(SIGKILL);
        child_->wait(std::chrono::seconds(5));
    }
    child_.reset();
}

}  // namespace camera_sim
