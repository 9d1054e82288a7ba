// camera_sim: a simulated camera for tests. See README.md for the options and the control commands.
#include "camera.h"
#include "control_server.h"
#include "sim_main.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace {

// Printed for any malformed option list; the program then exits with status 2.
const char usage[] = "usage: camera_sim --address A [--port 55555] [--upload-port 55556] [--uid UID]\n"
                     "                  [--password P] [--device-type N] [--version a.b.c.d] [--status-major N]\n"
                     "                  [--media-dir PATH] [--scenario FILE] --control PATH|HOST:PORT\n"
                     "                  [--ready-file PATH] [--album-file PATH]\n";

bool ParseVersion(const std::string& text, std::array<uint8_t, 4>& v)
{
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 ||
        d > 255)
        return false;
    v = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c), static_cast<uint8_t>(d)};
    return true;
}

// Runs the control lines of a scenario file (blank lines and lines starting with # skipped), as if they
// came over the control socket before anyone connects.
void RunScenario(camera_sim::ControlServer& control, const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read scenario " + path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        // The line is trimmed at both ends before it is handled. Any answer not starting with "ok"
        // aborts startup with the file and line number, e.g. "s.txt:3: " and the answer.
        const std::string answer = control.handle(line.substr(first, line.find_last_not_of(" \t\r") + 1 - first));
        if (answer.rfind("ok", 0) != 0)
            throw std::runtime_error(path + ":" + std::to_string(number) + ": " + answer);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Defaults for every option except --address and --control, which have none and must be given.
    std::map<std::string, std::string> opt{
        {"--port", "55555"},    {"--upload-port", "55556"}, {"--password", ""},
        {"--device-type", "4"}, {"--version", "4.4.4.7"},   {"--status-major", "11"},
        {"--uid", ""},          {"--ready-file", ""},       {"--media-dir", CAMERA_SIM_MEDIA_DIR},
        {"--scenario", ""},     {"--album-file", ""},
    };
    // Arguments are read strictly in pairs. Any name starting with "--" is accepted and stored, so
    // an unknown option is ignored rather than rejected.
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc || std::strncmp(argv[i], "--", 2) != 0) {
            std::fputs(usage, stderr);
            return 2;
        }
        opt[argv[i]] = argv[i + 1];
    }
    camera_sim::Config config;
    if (!opt.count("--address") || !opt.count("--control") ||
        !ParseVersion(opt["--version"], config.identity.version)) {
        std::fputs(usage, stderr);
        return 2;
    }
    config.address = opt["--address"];
    config.uid = opt["--uid"];
    config.mediaFolder = opt["--media-dir"];
    config.identity.password = opt["--password"];

    // Called before the camera and control server exist, so it comes before every thread they
    // start.
    sim_main::BlockStopSignals();

    try {
        // std::stoi throws on a non-numeric value; the catch below turns that, like any other
        // startup failure, into exit status 1.
        config.port = static_cast<uint16_t>(std::stoi(opt["--port"]));
        config.uploadPort = static_cast<uint16_t>(std::stoi(opt["--upload-port"]));
        config.identity.product = static_cast<uint16_t>(std::stoi(opt["--device-type"]));
        config.identity.statusMajor = static_cast<uint16_t>(std::stoi(opt["--status-major"]));
        camera_sim::Camera camera(config);
        camera_sim::ControlServer control(camera, opt["--control"]);
        if (!opt["--scenario"].empty())
            RunScenario(control, opt["--scenario"]);
        // After the scenario: an album kept from an earlier run replaces the scenario's.
        if (!opt["--album-file"].empty() && !camera.vision().keepAlbum(opt["--album-file"]))
            throw std::runtime_error("cannot keep the album in " + opt["--album-file"]);
        // Readiness is announced only after the scenario and album have both succeeded, so a test
        // waiting for it sees the final state.
        sim_main::AnnounceReady("camera_sim", config.address + ":" + std::to_string(config.port), opt["--ready-file"]);
        // Once this returns, leaving the try block destroys the control server and then the
        // camera, in reverse order of construction.
        sim_main::WaitForStop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "camera_sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
