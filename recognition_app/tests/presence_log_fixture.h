// The presence log's file tests: each run of the program is a process of its own (the program as it
// runs), so a blocked open shows as a process that never ends, a file-size limit is the process's own,
// and the folder's lock is held and given up as a program holds and gives it up.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "child_process.h"
#include "native_path.h"
#include "presence_log.h"
#include "temp_dir.h"
#include "utf16.h"
#include "working_folder.h"

// Named: a unity build puts the presence log's other tests, with helpers of the same names, beside these.
namespace presence_log_files {

namespace fs = std::filesystem;

constexpr time_t kStart = 1714554000;  // 2024-05-01 09:00:00 UTC

const std::vector<RegisteredUser> kUsers = {{0, L"Ann", 1}, {1, L"Bo", 1}, {2, L"Carl", 1}};

inline StabilizedFace Face(int32_t trackingId) { return {trackingId, 100, 100, 80, 0, 0, 0, 0, 2, 1}; }

// The line of a person who arrived at `in` and left at `out`, as the log writes it.
inline std::string Line(int32_t id, time_t in, time_t out)
{
    return win::EncodeUtf16Le(FormatLogLine({id, in, out, 2, L"Carl"}) + L"\r\n");
}

// What a run tells its dialog, which turns it into the user's boxes.
struct Report {
    bool refused = false;        // the running log refused a write (told at once)
    bool heldByAnother = false;  // at the start (told at once)
    size_t spareLines = 0, lost = 0;
    std::vector<std::string> places, recovered, setAside, tooLarge;
    std::vector<std::string> unfinishedSpares, unfinishedIn;  // a spare kept, the folder its move went into
};

inline std::string Encode(const CPresenceLog& log, bool refused, bool heldByAnother)
{
    std::ostringstream out;
    out << refused << ' ' << heldByAnother << ' ' << log.SpareLines() << ' ' << log.LostLines() << '\n';
    for (const std::wstring& place : log.SparePlaces())
        out << "place " << win::NativePath(place) << '\n';
    for (const std::wstring& name : log.RecoveredFiles())
        out << "recovered " << win::NativePath(name) << '\n';
    for (const std::wstring& note : log.SetAsideNotes())
        out << "aside " << win::NativePath(note) << '\n';
    for (const std::wstring& file : log.TooLargeFiles())
        out << "large " << win::NativePath(file) << '\n';
    for (const CPresenceLog::UnfinishedMove& move : log.UnfinishedMoves())
        out << "unfinished " << win::NativePath(move.spare) << "\nin " << win::NativePath(move.folder) << '\n';
    return out.str();
}

inline Report Decode(const std::string& text)
{
    Report r;
    std::istringstream in(text);
    in >> r.refused >> r.heldByAnother >> r.spareLines >> r.lost;
    for (std::string word, value; in >> word >> value;)
        (word == "place"        ? r.places
         : word == "recovered"  ? r.recovered
         : word == "large"      ? r.tooLarge
         : word == "unfinished" ? r.unfinishedSpares
         : word == "in"         ? r.unfinishedIn
                                : r.setAside)
            .push_back(value);
    return r;
}

// A program's run in a process of its own, in the test's working folder and environment. The steps get the
// run's log; the process reports what the log tells the dialog. Gates let the test hold it mid-run.
class Program {
public:
    using Steps = std::function<void(CPresenceLog&, Program&)>;
    Program(const std::string& gates, Steps steps) : gates_(gates)
    {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            CPresenceLog log([] { return kStart; });
            // What the steps throw ends this process, never the test's own code running on in it.
            try {
                steps(log, *this);
            } catch (...) {
                _exit(4);
            }
            const std::string report = Encode(log, refused_, heldByAnother_);
            _exit(write(fds[1], report.data(), report.size()) == ssize_t(report.size()) ? 0 : 1);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~Program()
    {
        if (!ended_)
            Kill();
        close(out_);
    }

    // In the process: a frame in which the person with the id arrives and one in which they leave; the
    // refusal is noted as the worker notes it for the dialog.
    void Visit(CPresenceLog& log, int32_t id, time_t in, time_t out)
    {
        log.UpdatePresence({Face(id)}, kUsers, in);
        Frame(log, out);
    }
    void Frame(CPresenceLog& log, time_t now)
    {
        log.UpdatePresence({}, kUsers, now);
        refused_ |= log.Refusing();
    }
    void StartLog(CPresenceLog& log)
    {
        log.Start();
        heldByAnother_ = log.FolderHeldByAnother();
    }
    // In the process: waits until the test opens the gate; tells the test it reached a point.
    void Until(const std::string& gate) const
    {
        suite::WaitFor([&] { return fs::exists(gates_ + "/" + gate); });
    }
    void Reached(const std::string& point) const { std::ofstream(gates_ + "/" + point); }

    // In the test.
    void Open(const std::string& gate) const { std::ofstream(gates_ + "/" + gate); }
    bool WaitReached(const std::string& point) const
    {
        return suite::WaitFor([&] { return fs::exists(gates_ + "/" + point); });
    }
    // The report once the process has ended; nothing when it did not end within the patience (it blocked).
    std::optional<Report> Ended()
    {
        int status = 0;
        if (!suite::WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) {
            Kill();
            return std::nullopt;
        }
        ended_ = true;
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(out_, buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(n));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::nullopt;
        return Decode(text);
    }
    // A crash: the process ends without closing its log.
    void Kill()
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        ended_ = true;
    }

private:
    std::string gates_;
    pid_t pid_ = -1;
    int out_ = -1;
    bool ended_ = false;
    bool refused_ = false, heldByAnother_ = false;
};

// The user's data folder on another file system than the program folder where there is one (/dev/shm), as
// a home folder may be: its spare file is then copied into the Log folder, not renamed.
inline std::unique_ptr<suite::TempDir> OtherFileSystemFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string saved = tmp != nullptr ? tmp : "";
    if (fs::is_directory("/dev/shm"))
        setenv("TMPDIR", "/dev/shm", 1);
    auto folder = std::make_unique<suite::TempDir>();
    if (tmp != nullptr)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    return folder;
}

class PresenceLogFiles : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        data = OtherFileSystemFolder();
        setenv("XDG_DATA_HOME", data->path().c_str(), 1);
        fs::create_directories(folder.path() + "/Log");
    }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    std::string LogPath(const std::string& name) const { return folder.path() + "/Log/" + name; }
    std::string Beside() const { return folder.path() + "/UnwrittenLog.csv"; }
    std::string InData() const { return data->path() + "/Seelar/UnwrittenLog.csv"; }
    static std::string Bytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The lines of every ordinary file of the Log folder, each line once per time it is found.
    std::multiset<std::string> LinesInLog() const
    {
        std::multiset<std::string> lines;
        for (const auto& entry : fs::directory_iterator(folder.path() + "/Log")) {
            if (!entry.is_regular_file() || entry.is_symlink())
                continue;
            const std::string bytes = Bytes(entry.path());
            for (size_t at = 0, end; (end = bytes.find(std::string("\r\0\n\0", 4), at)) != std::string::npos;
                 at = end + 4)
                lines.insert(bytes.substr(at, end + 4 - at));
        }
        return lines;
    }
    // The next start, with nothing of this run left in the way: what it recovered.
    std::optional<Report> NextStart()
    {
        Program next(gates.path(), [](CPresenceLog& log, Program& p) {
            p.StartLog(log);
            log.Finish();
        });
        return next.Ended();
    }

    WorkingFolder folder;
    suite::TempDir gates;
    std::unique_ptr<suite::TempDir> data;
};

// A file as it was: its bytes and when it was last written; nothing for no file.
struct FileState {
    std::string bytes;
    timespec modified{};
    bool operator==(const FileState& o) const
    {
        return bytes == o.bytes && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};
inline std::optional<FileState> StateOf(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    return FileState{std::string(std::istreambuf_iterator<char>(in), {}), st.st_mtim};
}

}  // namespace presence_log_files
