// One program's presence log in a process of its own, for the tests that run several at once: runs in a
// program folder, each run opens and closes one record per line, every line tagged with the program's
// tag and its number, and notes each line as it is told and what each run tells the user.
//   presence_log_program folder=DIR tag=T [lines=N] [runs=R] [pace_us=U] [clock=SECONDS] [gate=FILE]
//                        [fsize=BYTES] [started=FILE] [progress=FILE] [report=FILE]
// clock fixes the log's clock (two runs in one second); gate holds each run's close until the file
// exists; fsize is a file-size limit set just before the close (a disk that runs full); started is made
// once the first run has started; progress gets each line's number once the log was told of it; report
// gets one line per finished run: "kept=<name> spare=<lines> lost=<lines> held=<0|1>", then its
// "place=<path>" and "recovered=<path>" lines.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "native_path.h"
#include "presence_log.h"

namespace {

void Append(const std::string& path, const std::string& text)
{
    if (path.empty())
        return;
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size()))
        std::_Exit(3);
    close(fd);
}

}  // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        if (eq == std::string::npos)
            return 2;
        args[arg.substr(0, eq)] = arg.substr(eq + 1);
    }
    const auto number = [&](const char* key, long long fallback) {
        return args.count(key) ? std::stoll(args[key]) : fallback;
    };
    if (chdir(args["folder"].c_str()) != 0)
        return 2;
    const std::wstring tag = win::WidePath(args["tag"]);
    const long long lines = number("lines", 5), runs = number("runs", 1), pace = number("pace_us", 0);
    const time_t fixed = time_t(number("clock", 0));
    const CPresenceLog::Clock clock = [fixed] { return fixed != 0 ? fixed : std::time(nullptr); };
    int32_t seq = 0;
    for (long long run = 0; run < runs; ++run) {
        CPresenceLog log(clock);
        log.Start();
        if (run == 0 && args.count("started"))
            Append(args["started"], "");
        for (long long i = 0; i < lines; ++i, ++seq) {
            // The person arrives recognised in one frame and is gone in the next: one line.
            const std::vector<RegisteredUser> user = {
                {seq, CWideString((tag + L"-" + std::to_wstring(seq)).c_str()), 1}};
            log.UpdatePresence({{seq, 100, 100, 80, 0, 0, 0, 0, seq, 1}}, user, clock());
            log.UpdatePresence({}, user, clock());
            Append(args["progress"], std::to_string(seq) + "\n");
            if (pace > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(pace));
        }
        if (args.count("gate"))
            while (!std::filesystem::exists(args["gate"]))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (args.count("fsize")) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{rlim_t(number("fsize", 0)), RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        log.Finish();
        std::string report = "kept=" + win::NativePath(log.KeptLogName()) +
                             " spare=" + std::to_string(log.SpareLines()) + " lost=" + std::to_string(log.LostLines()) +
                             " held=" + std::to_string(log.FolderHeldByAnother()) + "\n";
        for (const std::wstring& place : log.SparePlaces())
            report += "place=" + win::NativePath(place) + "\n";
        for (const std::wstring& file : log.RecoveredFiles())
            report += "recovered=" + win::NativePath(file) + "\n";
        if (args.count("fsize")) {
            const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &none);
        }
        Append(args["report"], report);
    }
    return 0;
}
