// A move of a spare file into the Log folder that a crash cut short, against what may happen before the
// next start: the disk coming back under other device and inode numbers, a link to someone else's file
// kept at the name of a temporary file, a note grown huge, a file at the note's name. The crash is real: a
// start in a process of its own, killed before each of its system calls in turn.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstddef>

#include "presence_files.h"
#include "presence_move.h"
#include "presence_log_fixture.h"

namespace presence_log_files {

// What the spare holds at the crash, and what programs append to it before the next start.
constexpr int kSpareLines = 2000, kLaterLines = 5;

std::string Lines(int first, int count)
{
    std::string bytes;
    for (int id = first; id < first + count; ++id)
        bytes += Line(id, kStart + id, kStart + id + 1);
    return bytes;
}

std::multiset<std::string> LineSet(const std::string& bytes)
{
    std::multiset<std::string> lines;
    for (size_t at = 0, end; (end = bytes.find(std::string("\r\0\n\0", 4), at)) != std::string::npos; at = end + 4)
        lines.insert(bytes.substr(at, end + 4 - at));
    return lines;
}

// A filter in this process that answers every call of the system call with the error, as a file system
// may (x86-64 only).
void RefuseInThisProcess(long call, int error)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(call), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | uint32_t(error)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        _exit(3);
}

// Runs a start in the program folder in a process of its own, stopped before its n-th system call (1: the
// first), where it is killed, or where the test acts (another program changing the files), told which
// call comes next, and the start goes on to its end; false when it ended before that call, so every
// point has been played. With `refuse` the call is not made but fails with EIO (as a disk may refuse
// it), and the start goes on to its end. `prepare` runs in the start's process before it is traced.
bool StartStoppedAt(const std::string& programFolder, int n, const std::function<void(long)>& act = nullptr,
                    bool refuse = false, const std::function<void()>& prepare = nullptr)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (prepare)
            prepare();
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        if (chdir(programFolder.c_str()) != 0)
            _exit(2);
        CPresenceLog log([] { return kStart; });
        log.Start();
        log.Finish();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    int calls = 0, signal = 0;
    for (bool entering = true;;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(intptr_t(signal)));
        signal = 0;
        if (waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status))
            return false;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);
            continue;
        }
#if defined(__x86_64__)
        if (entering && ++calls == n && refuse) {
            // A lock's wait is no disk's to refuse: that call goes on as made.
            __ptrace_syscall_info call{};
            ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof call), &call);
            if (call.op == PTRACE_SYSCALL_INFO_ENTRY && call.entry.nr != SYS_futex)
                ptrace(PTRACE_POKEUSER, pid, reinterpret_cast<void*>(offsetof(user_regs_struct, orig_rax)),
                       reinterpret_cast<void*>(-1L));
            ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
            waitpid(pid, &status, 0);
            if (call.op == PTRACE_SYSCALL_INFO_ENTRY && call.entry.nr != SYS_futex)
                ptrace(PTRACE_POKEUSER, pid, reinterpret_cast<void*>(offsetof(user_regs_struct, rax)),
                       reinterpret_cast<void*>(long(-EIO)));
            ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
            waitpid(pid, &status, 0);
            return true;
        }
#endif
        if (entering && calls == n && !act) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return true;
        }
        if (entering && calls == n) {
            __ptrace_syscall_info call{};
            ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof call), &call);
            act(call.op == PTRACE_SYSCALL_INFO_ENTRY ? long(call.entry.nr) : -1);
            ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
            waitpid(pid, &status, 0);
            return true;
        }
        entering = !entering;
    }
}

// A link to someone else's file kept at names beside the spare, made again whenever the name is free, as
// anyone who can write in the spare's folder can keep it; the names are cleared when it stops. A process
// of its own, so the test's process stays one thread when it starts the program's.
class PlantedLinks {
public:
    PlantedLinks(const std::string& theirs, const std::vector<std::string>& names) : names_(names)
    {
        made_ = static_cast<std::atomic<int>*>(
            mmap(nullptr, sizeof *made_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        new (made_) std::atomic<int>(0);
        pid_ = fork();
        if (pid_ == 0)
            for (;;)
                for (const std::string& name : names_)
                    *made_ += link(theirs.c_str(), name.c_str()) == 0;
    }
    ~PlantedLinks()
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        for (const std::string& name : names_)
            unlink(name.c_str());
        munmap(made_, sizeof *made_);
    }
    int Made() const { return *made_; }

private:
    std::vector<std::string> names_;
    std::atomic<int>* made_;
    pid_t pid_;
};

// Lines missing from the Log folder, and lines found there more than once.
struct Tally {
    size_t lost = 0, doubled = 0;
};

class PresenceLogMoves : public PresenceLogFiles {
protected:
    void SetUp() override
    {
        PresenceLogFiles::SetUp();
        programFolder = folder.path();
        dataFolder = data->path();
    }
    std::string Spare() const { return dataFolder + "/Seelar/UnwrittenLog.csv"; }
    std::string Note() const { return Spare() + ".moving"; }
    std::string LogOf(const std::string& name = "") const { return programFolder + "/Log/" + name; }
    // Someone else's file beside the user's data folder, on the spare's file system.
    std::string Theirs() const { return dataFolder + "/theirs.csv"; }

    // A spare in the data folder (on another file system than the Log folder) holding kSpareLines lines,
    // and nothing else of the program's.
    void Fresh()
    {
        programFolder = folder.path();
        dataFolder = data->path();
        setenv("XDG_DATA_HOME", dataFolder.c_str(), 1);
        for (const std::string& log : {LogOf(), otherProgram.path() + "/Log"}) {
            fs::remove_all(log);
            fs::create_directories(log);
        }
        fs::remove_all(dataFolder + "/Seelar");
        fs::create_directories(dataFolder + "/Seelar");
        std::ofstream(Spare(), std::ios::binary) << Lines(0, kSpareLines);
        std::ofstream(Theirs(), std::ios::binary) << "their own file";
    }
    // Programs that ran after the crash: lines appended to the spare (made again when a move removed it).
    void LaterLines()
    {
        std::vector<std::wstring> lines;
        for (int id = kSpareLines; id < kSpareLines + kLaterLines; ++id)
            lines.push_back(FormatLogLine({id, kStart + id, kStart + id + 1, 2, L"Carl"}));
        ASSERT_EQ(AppendSpareLines(win::WidePath(Spare()), lines), 0);
    }
    // The folder as a disk mounted again through another device shows it: the same names and bytes, other
    // device and inode numbers (here on the other file system), and nothing left at the old place.
    std::string Remount(const std::string& from)
    {
        mounts.push_back(fs::is_directory("/dev/shm") && fs::path(from).string().rfind("/dev/shm", 0) != 0
                             ? OtherFileSystemFolder()
                             : std::make_unique<suite::TempDir>());
        const std::string to = mounts.back()->path() + "/disk";
        fs::copy(from, to, fs::copy_options::recursive);
        fs::remove_all(from);
        return to;
    }
    std::optional<Report> NextStartIn(const std::string& at)
    {
        Program next(gates.path(), [at](CPresenceLog& log, Program& p) {
            if (chdir(at.c_str()) != 0)
                _exit(2);
            p.StartLog(log);
            log.Finish();
        });
        return next.Ended();
    }
    // The lines of the Log folders of both program folders.
    std::multiset<std::string> LinesInLogOf() const
    {
        std::multiset<std::string> lines;
        for (const std::string& log : {LogOf(), otherProgram.path() + "/Log"})
            for (const auto& entry : fs::directory_iterator(log))
                if (entry.is_regular_file() && !entry.is_symlink())
                    lines.merge(LineSet(Bytes(entry.path())));
        return lines;
    }
    Tally Tell(const std::multiset<std::string>& all) const
    {
        const std::multiset<std::string> found = LinesInLogOf();
        Tally tally;
        for (const std::string& line : std::set<std::string>(all.begin(), all.end())) {
            const size_t n = found.count(line);
            tally.lost += n == 0;
            tally.doubled += n > 1 ? n - 1 : 0;
        }
        return tally;
    }
    bool EmptyFileInLog() const
    {
        for (const std::string& log : {LogOf(), otherProgram.path() + "/Log"})
            for (const auto& entry : fs::directory_iterator(log))
                if (entry.is_regular_file() && fs::file_size(entry.path()) == 0)
                    return true;
        return false;
    }
    // The state a crash left: the note beside the spare, and a copy in the Log folder that holds all
    // the spare held.
    bool CopyWhole() const
    {
        if (!fs::exists(Note()))
            return false;
        for (const auto& entry : fs::directory_iterator(LogOf()))
            if (Bytes(entry.path()) == Lines(0, kSpareLines))
                return true;
        return false;
    }

    // A start killed where it left the note, the copy whole and the spare as it was, from the point that did so the time before
    // (the count of calls may vary), else from the first; that point, or false when none did.
    bool CrashWithTheCopyWhole(int* at)
    {
        for (int n = *at, restarts = 0; restarts < 2; ++n) {
            Fresh();
            if (!StartStoppedAt(programFolder, n)) {
                n = 0;
                ++restarts;
            } else if (CopyWhole() && Bytes(Spare()) == Lines(0, kSpareLines)) {
                *at = n;
                return true;
            }
        }
        return false;
    }
    std::string WholeCopy() const
    {
        for (const auto& entry : fs::directory_iterator(LogOf()))
            if (Bytes(entry.path()) == Lines(0, kSpareLines))
                return entry.path().string();
        return {};
    }

    std::string programFolder, dataFolder;
    // Another program folder of the same user, which shares the spare in the user's data folder.
    suite::TempDir otherProgram;
    std::vector<std::unique_ptr<suite::TempDir>> mounts;
};

// A start killed before any of its system calls, then the disk of the Log folder or of the data folder
// mounted again under other numbers (or a start in another program folder, which shares the data-folder
// spare, first), then programs adding lines to the spare, then the next start, while a link to someone
// else's file is kept at the names of the temporary files beside the spare: every line once in the Log
// folders, nothing called untrusted, no empty copy left, the other file never written.
// Each disk a test of its own, so they run side by side.
enum Disk { kAsItWas, kDataRemounted, kLogRemounted, kAnotherFolderFirst };

class PresenceLogKillPoints : public PresenceLogMoves, public testing::WithParamInterface<Disk> {};

TEST_P(PresenceLogKillPoints, ACopyCutShortAnywhereIsFinishedWhateverDiskItIsOn)
{
    const std::multiset<std::string> all = LineSet(Lines(0, kSpareLines + kLaterLines));
    const Disk disk = GetParam();
    const char* what = disk == kAsItWas         ? "the disks as they were"
                       : disk == kDataRemounted ? "the data folder's disk mounted again"
                       : disk == kLogRemounted  ? "the Log folder's disk mounted again"
                                                : "a start in another program folder first";
    int points = 0, whole = 0, notes = 0, faults = 0, linksMade = 0;
    for (int n = 1; n < 5000; ++n) {
        SCOPED_TRACE(testing::Message() << what << ", killed before system call " << n);
        Fresh();
        if (!StartStoppedAt(programFolder, n))
            break;
        ++points;
        whole += CopyWhole();
        notes += fs::exists(Note());
        LaterLines();
        if (disk == kDataRemounted) {
            dataFolder = Remount(dataFolder);
            setenv("XDG_DATA_HOME", dataFolder.c_str(), 1);
        } else if (disk == kLogRemounted) {
            programFolder = Remount(programFolder);
        }
        const std::optional<FileState> theirs = StateOf(Theirs());
        std::optional<Report> first;
        if (disk == kAnotherFolderFirst) {
            first = NextStartIn(otherProgram.path());
            ASSERT_TRUE(first);
        }
        std::optional<Report> next;
        {
            const PlantedLinks links(Theirs(), {Spare() + ".new", Note() + ".new"});
            next = NextStartIn(programFolder);
            linksMade += links.Made();
        }
        // A start may find a temporary file's name taken every time it tries: what it could not finish
        // then waits for the next.
        const std::optional<Report> after = NextStartIn(programFolder);
        ASSERT_TRUE(next && after);
        for (const std::optional<Report>& report : {first, after})
            if (report)
                next->setAside.insert(next->setAside.end(), report->setAside.begin(), report->setAside.end());
        const Tally tally = Tell(all);
        const bool sound = next->setAside.empty() && StateOf(Theirs()) == theirs && tally.lost + tally.doubled == 0 &&
                           !EmptyFileInLog() && !fs::exists(Spare()) && !fs::exists(Note());
        faults += !sound;
        EXPECT_TRUE(next->setAside.empty()) << "an honest crash called untrusted";
        EXPECT_TRUE(StateOf(Theirs()) == theirs) << "someone else's file written";
        EXPECT_EQ(tally.lost, 0u);
        EXPECT_EQ(tally.doubled, 0u);
        EXPECT_FALSE(EmptyFileInLog()) << "an empty copy left";
        EXPECT_FALSE(fs::exists(Spare()));
        EXPECT_FALSE(fs::exists(Note()));
        for (const std::string& temporary : {Spare() + ".new", Note() + ".new"})
            EXPECT_FALSE(fs::exists(fs::symlink_status(temporary))) << temporary << " left";
        if (!sound)
            for (const std::string& top : {programFolder, dataFolder})
                for (const auto& entry : fs::recursive_directory_iterator(top))
                    std::cout << "  " << entry.path().string() << " "
                              << (entry.is_regular_file() ? entry.file_size() : 0) << "\n";
        mounts.clear();
        if (faults > 3)
            break;
    }
    std::printf("%s: %d kill points (%d with a note, %d with the copy whole), %d links planted, %d faulty\n", what,
                points, notes, whole, linksMade, faults);
    EXPECT_GT(whole, 0) << "no kill point fell after the copy";
}

std::string DiskName(const testing::TestParamInfo<Disk>& info)
{
    static const char* const kNames[] = {"AsTheyWere", "DataFolderRemounted", "LogFolderRemounted",
                                         "AnotherFolderFirst"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Disks, PresenceLogKillPoints,
                         testing::Values(kAsItWas, kDataRemounted, kLogRemounted, kAnotherFolderFirst), DiskName);

// A start in which one system call fails (each in turn, as a full or failing disk may refuse it) while it
// copies the data-folder spare into the Log folder, also where no file can be removed from a folder by
// its handle (unlinkat refused throughout, as a disk gone read-only under the Log folder refuses it),
// then the next start: every line once in the Log folder, no empty copy, nothing left of the spare.
TEST_F(PresenceLogMoves, AStartRefusedAnyOneSystemCallKeepsEveryLineOnce)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "a refused system call is set up through x86-64 registers";
#endif
    const std::multiset<std::string> all = LineSet(Lines(0, kSpareLines));
    for (const bool removalsRefused : {false, true}) {
        int points = 0;
        for (int n = 1; n < 5000; ++n) {
            SCOPED_TRACE(testing::Message() << "system call " << n << " refused"
                                            << (removalsRefused ? ", and every removal from a folder" : ""));
            Fresh();
            if (!StartStoppedAt(programFolder, n, nullptr, true, [removalsRefused] {
                    if (removalsRefused)
                        RefuseInThisProcess(SYS_unlinkat, EIO);
                }))
                break;
            ++points;
            const std::optional<Report> next = NextStartIn(programFolder);
            ASSERT_TRUE(next);
            const Tally tally = Tell(all);
            EXPECT_EQ(tally.lost, 0u);
            EXPECT_EQ(tally.doubled, 0u);
            EXPECT_FALSE(EmptyFileInLog()) << "an empty copy left";
            EXPECT_FALSE(fs::exists(Spare()));
            EXPECT_FALSE(fs::exists(Note()));
            if (HasFailure())
                return;
        }
        std::printf("%d system calls refused in turn%s\n", points, removalsRefused ? ", removals refused" : "");
        EXPECT_GT(points, 0);
    }
}

// Where the copy a crash cut short went, and what of it is not there at the next start.
enum Away {
    kOwnLogAway,       // the Log folder is where a disk is mounted, and the disk is away: a bare folder
    kOtherRenamed,     // the copy went into another program folder, renamed meanwhile
    kOtherNotMounted,  // the copy went into another program folder whose Log folder's disk is away
    kOtherThere,       // the copy went into another program folder that is there, its program not started
};

class PresenceLogAway : public PresenceLogMoves, public testing::WithParamInterface<Away> {
protected:
    // Every entry of one folder moved into another: a disk taken away from its mount point (leaving the
    // bare folder), or mounted there again (hiding what the bare folder holds).
    static void MoveEntries(const std::string& from, const std::string& to)
    {
        for (const auto& entry : fs::directory_iterator(from))
            fs::rename(entry.path(), to + "/" + entry.path().filename().string());
    }
    static std::multiset<std::string> LinesIn(const std::string& folder)
    {
        std::multiset<std::string> lines;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file() && !entry.is_symlink())
                lines.merge(LineSet(Bytes(entry.path())));
        return lines;
    }
    // The copy a crash left in the folder: a log file there, claimed or written.
    static std::optional<std::string> CopyIn(const std::string& log)
    {
        for (const auto& entry : fs::directory_iterator(log))
            if (entry.path().extension() == ".csv")
                return entry.path().string();
        return std::nullopt;
    }
};

// A start killed before each of its system calls in turn while it copied the data-folder spare into a
// Log folder; where the crash left the copy claimed or whole, that folder is away at the next start in
// this program folder, and back at the one after (in the folder the copy went into): the start that
// found it away tells the user which folder the move went into and moves none of its lines, and with the
// folder back every line is in the Log folders once and none under the mount point.
TEST_P(PresenceLogAway, AMoveIntoAFolderThatIsNotThereWaitsForItAndKeepsEveryLineOnce)
{
    const Away away = GetParam();
    const std::string into = away == kOwnLogAway ? programFolder : otherProgram.path();
    const std::string log = into + "/Log";
    const std::multiset<std::string> all = LineSet(Lines(0, kSpareLines));
    int claimed = 0, whole = 0;
    for (int n = 1; n < 5000; ++n) {
        Fresh();
        if (!StartStoppedAt(into, n))
            break;
        const std::optional<std::string> copy = CopyIn(log);
        if (!copy || !(fs::exists(Note()) || fs::exists(Note() + ".new")))
            continue;
        const bool isWhole = fs::file_size(*copy) == Lines(0, kSpareLines).size();
        (isWhole ? whole : claimed) += 1;
        SCOPED_TRACE(testing::Message() << "killed before system call " << n << " with the copy "
                                        << (isWhole ? "whole" : "claimed"));
        const std::string folderSaid = fs::canonical(log).string();
        const bool spareThere = fs::exists(Spare());
        suite::TempDir disk, underMount;
        const std::string renamed = otherProgram.path() + "_renamed";
        if (away == kOtherRenamed)
            fs::rename(otherProgram.path(), renamed);
        else if (away != kOtherThere)
            MoveEntries(log, disk.path());

        const std::optional<Report> found = NextStartIn(programFolder);
        ASSERT_TRUE(found);
        EXPECT_EQ(fs::exists(Spare()), spareThere) << "the spare moved while its copy was away";
        const std::multiset<std::string> inLog = LinesIn(LogOf());
        EXPECT_EQ(std::count_if(inLog.begin(), inLog.end(), [&](const std::string& line) { return all.count(line); }),
                  0)
            << "lines of the move went into " << LogOf();
        if (spareThere) {
            EXPECT_EQ(found->unfinishedIn, std::vector<std::string>{folderSaid}) << "the user not told";
            EXPECT_EQ(found->unfinishedSpares, std::vector<std::string>{Spare()});
        } else {
            EXPECT_TRUE(found->unfinishedIn.empty()) << "told of a move that has nothing left to wait for";
        }
        EXPECT_TRUE(found->setAside.empty());

        if (away == kOtherRenamed) {
            fs::rename(renamed, otherProgram.path());
        } else if (away != kOtherThere) {
            MoveEntries(log, underMount.path());
            MoveEntries(disk.path(), log);
        }
        const std::optional<Report> back = NextStartIn(into);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->unfinishedIn.empty());
        EXPECT_TRUE(back->setAside.empty());
        const Tally tally = Tell(all);
        EXPECT_EQ(tally.lost, 0u);
        EXPECT_EQ(tally.doubled, 0u);
        EXPECT_TRUE(LinesIn(underMount.path()).empty()) << "lines hidden under the mount point";
        EXPECT_FALSE(EmptyFileInLog()) << "an empty copy left";
        EXPECT_FALSE(fs::exists(Spare()));
        EXPECT_FALSE(fs::exists(Note()));
        if (HasFailure())
            break;
    }
    std::printf("%d kill points with the copy claimed, %d with it whole\n", claimed, whole);
    EXPECT_GT(claimed, 0);
    EXPECT_GT(whole, 0);
}

std::string AwayName(const testing::TestParamInfo<Away>& info)
{
    static const char* const kNames[] = {"OwnLogFolderAway", "OtherProgramFolderRenamed", "OtherLogFolderNotMounted",
                                         "OtherProgramFolderThere"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Folders, PresenceLogAway,
                         testing::Values(kOwnLogAway, kOtherRenamed, kOtherNotMounted, kOtherThere), AwayName);

// A link to someone else's file kept at the names of the temporary files beside the spare, while a start
// copies the spare into the Log folder, and while a start after a crash with the copy whole cuts the
// copied lines off the spare that later programs added to: that file is never written, and every line is
// in the Log folder once.
TEST_F(PresenceLogMoves, ALinkAtATemporaryNameIsNeverWrittenThrough)
{
    int crashAt = 1;
    for (const bool afterACrash : {false, true}) {
        int written = 0, faulty = 0, linksMade = 0;
        for (int play = 0; play < 10; ++play) {
            SCOPED_TRACE(testing::Message()
                         << (afterACrash ? "cutting after a crash" : "copying") << ", play " << play);
            Fresh();
            if (afterACrash) {
                ASSERT_TRUE(CrashWithTheCopyWhole(&crashAt)) << "no kill point left the copy whole";
                LaterLines();
            }
            const std::optional<FileState> theirs = StateOf(Theirs());
            std::optional<Report> next;
            {
                const PlantedLinks links(Theirs(), {Spare() + ".new", Note() + ".new"});
                next = NextStartIn(programFolder);
                linksMade += links.Made();
            }
            ASSERT_TRUE(next);
            written += !(StateOf(Theirs()) == theirs);
            EXPECT_TRUE(StateOf(Theirs()) == theirs) << "someone else's file written";
            // A start may find a temporary file's name taken every time it tries: the spare then waits for
            // the next.
            ASSERT_TRUE(NextStartIn(programFolder));
            const Tally tally = Tell(LineSet(Lines(0, kSpareLines + (afterACrash ? kLaterLines : 0))));
            faulty += tally.lost + tally.doubled > 0;
            EXPECT_EQ(tally.lost, 0u);
            EXPECT_EQ(tally.doubled, 0u);
            EXPECT_TRUE(next->setAside.empty());
        }
        std::printf("%s: 10 plays, %d links planted, their file written in %d, lines lost or doubled in %d\n",
                    afterACrash ? "cutting the spare after a crash" : "copying the spare", linksMade, written, faulty);
    }
}

// A hard link to someone else's file put at the names of the temporary files beside the spare before
// each system call in turn of a start that copies the spare, and of one that cuts it after a crash that
// left the copy whole: put only where a name is free (so it lands between the clearing of a name and
// the making of the file there, where a start has to clear it again), or swapped over a temporary file
// the start made (so it lands between the start's check of that file and its rename into place). That
// file is never written, however a later program appends to the spare, nor taken into the Log folder;
// a link put at a free name neither keeps the start from finishing nor loses a line.
// Each start and way a test of its own, so they run side by side.
struct LinkPlay {
    bool afterACrash, swap;
};

class PresenceLogLinkPoints : public PresenceLogMoves, public testing::WithParamInterface<LinkPlay> {};

TEST_P(PresenceLogLinkPoints, ALinkPutAtATemporaryNameAtAnyPointIsNeverWritten)
{
    const auto [afterACrash, swap] = GetParam();
    const std::vector<std::string> names = {Spare() + ".new", Note() + ".new"};
    // The files as the crash left them, put back before each point (a crash is slow to make again).
    suite::TempDir saved;
    if (afterACrash) {
        int at = 1;
        ASSERT_TRUE(CrashWithTheCopyWhole(&at)) << "no kill point left the copy whole";
        LaterLines();
        fs::copy(LogOf(), saved.path() + "/Log", fs::copy_options::recursive);
        fs::copy(dataFolder + "/Seelar", saved.path() + "/Seelar", fs::copy_options::recursive);
    }
    const auto setUp = [&] {
        Fresh();
        if (!afterACrash)
            return;
        for (const std::string& part : {std::string("/Log"), std::string("/Seelar")}) {
            const std::string to = (part == "/Log" ? programFolder : dataFolder) + part;
            fs::remove_all(to);
            fs::copy(saved.path() + part, to, fs::copy_options::recursive);
        }
    };
    int points = 0, landed = 0;
    for (int n = 1; n < 5000; ++n) {
        SCOPED_TRACE(testing::Message() << "before system call " << n);
        setUp();
        const std::optional<FileState> theirs = StateOf(Theirs());
        if (!StartStoppedAt(programFolder, n, [&](long) {
                for (const std::string& name : names) {
                    const bool taken = fs::exists(fs::symlink_status(name));
                    if (swap && taken) {
                        landed += link(Theirs().c_str(), (name + ".swap").c_str()) == 0 &&
                                  rename((name + ".swap").c_str(), name.c_str()) == 0;
                    } else if (!swap && !taken) {
                        landed += link(Theirs().c_str(), name.c_str()) == 0;
                    }
                }
            }))
            break;
        ++points;
        if (!swap) {
            EXPECT_FALSE(fs::exists(Note())) << "the start did not finish";
            const std::optional<Report> next = NextStartIn(programFolder);
            ASSERT_TRUE(next);
            const Tally tally = Tell(LineSet(Lines(0, kSpareLines + (afterACrash ? kLaterLines : 0))));
            EXPECT_EQ(tally.lost, 0u);
            EXPECT_EQ(tally.doubled, 0u);
        }
        for (const auto& entry : fs::directory_iterator(LogOf()))
            EXPECT_NE(Bytes(entry.path()), Bytes(Theirs())) << "someone else's file taken for a log";
        std::vector<std::wstring> more = {FormatLogLine({9999, kStart, kStart + 1, 2, L"Carl"})};
        AppendSpareLines(win::WidePath(Spare()), more);
        EXPECT_TRUE(StateOf(Theirs()) == theirs) << "someone else's file written";
        for (const std::string& name : names)
            fs::remove(name);
        if (HasFailure())
            return;
    }
    std::printf("%d system calls, a link landed before %d\n", points, landed);
    EXPECT_GT(landed, 0);
}

std::string LinkPlayName(const testing::TestParamInfo<LinkPlay>& info)
{
    return std::string(info.param.afterACrash ? "CuttingAfterACrash" : "Copying") +
           (info.param.swap ? "SwappedOver" : "AtFreeNames");
}

INSTANTIATE_TEST_SUITE_P(Starts, PresenceLogLinkPoints,
                         testing::Values(LinkPlay{false, false}, LinkPlay{false, true}, LinkPlay{true, false},
                                         LinkPlay{true, true}),
                         LinkPlayName);

// A file system that cannot rename without replacing (renameat2 answers EINVAL there, as some network
// and older file systems do; a filter in the start's process answers so here): the spare beside the Log
// folder, on the same file system, is copied in instead, each line once, and the running log of the run
// is kept under its run's name the same way.
TEST_F(PresenceLogMoves, WhereNoRenameKeepsTheTargetTheFilesAreCopied)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the filter is written for x86-64";
#endif
    Fresh();
    fs::remove(Spare());
    const std::string beside = programFolder + "/UnwrittenLog.csv";
    std::ofstream(beside, std::ios::binary) << Lines(0, 3);
    Program start(gates.path(), [this](CPresenceLog& log, Program& p) {
        RefuseInThisProcess(SYS_renameat2, EINVAL);
        if (chdir(programFolder.c_str()) != 0)
            _exit(2);
        p.StartLog(log);
        p.Visit(log, 7, kStart, kStart + 1);
        log.Finish();
    });
    const std::optional<Report> report = start.Ended();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->recovered.size(), 1u);
    EXPECT_FALSE(fs::exists(beside));
    std::multiset<std::string> expected = LineSet(Lines(0, 3));
    expected.insert(Line(7, kStart, kStart + 1));
    EXPECT_EQ(LinesInLogOf(), expected);
    EXPECT_FALSE(fs::exists(LogOf("TmpLog.csv")));
}

// A file of any size ends the start in a process of at most 2 GiB of address space (where the sanitizers
// allow a limit), read a buffer at a time or not at all, and every real line is kept: a note far larger
// than a note (a sparse file of 3 GiB here) is set aside unread, as large a file at the name of the note's
// replacement is removed unread, a spare of 3 GiB is no presence log and is set aside unread, and a note
// that names a 3 GiB file in the Log folder, however many bytes it says were copied, is set aside and the
// file left as it was. The spare beside the Log folder is recovered all the same.
TEST_F(PresenceLogMoves, AFileOfAnySizeEndsTheStartAndEveryLineIsKept)
{
    constexpr off_t kHuge = 3LL << 30;
    enum Huge { kNote, kReplacement, kSpare, kNamedCopy };
    struct Case {
        const char* what;
        Huge huge;
        const char* copied = "";  // what the note says was copied, for a note naming a huge copy
    };
    const Case cases[] = {
        {"a note of 3 GiB", kNote},
        {"a file of 3 GiB at the name of the note's replacement", kReplacement},
        {"a spare of 3 GiB", kSpare},
        {"a note that copied -1 bytes into a file of 3 GiB", kNamedCopy, "-1"},
        {"a note that copied 3 GiB into a file of 3 GiB", kNamedCopy, "3221225472"},
        {"a note that copied 2000 bytes into a file of 3 GiB", kNamedCopy, "2000"},
    };
    const std::string beside = programFolder + "/UnwrittenLog.csv", besideLines = Lines(5000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        std::ofstream(beside, std::ios::binary) << besideLines;
        const std::string copy = LogOf("AM_20240501080000_recovered.csv");
        const std::string at = c.huge == kNote          ? Note()
                               : c.huge == kReplacement ? Note() + ".new"
                               : c.huge == kSpare       ? Spare()
                                                        : copy;
        if (c.huge == kNamedCopy)
            std::ofstream(Note(), std::ios::binary) << "presence log copy\n"
                                                    << fs::path(copy).filename().string() << '\n'
                                                    << c.copied << '\n'
                                                    << fs::canonical(LogOf()).string() << '\n';
        if (c.huge == kNote || c.huge == kReplacement)
            std::ofstream(at, std::ios::binary) << "presence log copy\n";
        else if (c.huge == kNamedCopy)
            std::ofstream(at, std::ios::binary) << Lines(0, 2);
        ASSERT_EQ(truncate(at.c_str(), kHuge), 0);
        const auto began = std::chrono::steady_clock::now();
        Program start(gates.path(), [](CPresenceLog& log, Program& p) {
#if !defined(__SANITIZE_ADDRESS__)
            const rlimit limit{rlim_t(2) << 30, rlim_t(2) << 30};
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(3);
#endif
            p.StartLog(log);
            log.Finish();
        });
        const std::optional<Report> report = start.Ended();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        ASSERT_TRUE(report) << "the start did not end normally";
        std::printf("%s: the start ended in %.2f s\n", c.what, seconds);
        const std::vector<std::string>& told = c.huge == kSpare ? report->tooLarge : report->setAside;
        if (c.huge == kReplacement) {
            EXPECT_FALSE(fs::exists(at));
            EXPECT_TRUE(told.empty());
        } else {
            ASSERT_EQ(told.size(), 1u);
            if (c.huge != kNamedCopy) {
                EXPECT_EQ(fs::file_size(told[0]), uintmax_t(kHuge)) << "set aside as it was";
            }
            if (c.huge == kSpare) {
                std::string begins(Lines(0, kSpareLines).size(), '\0');
                std::ifstream(told[0], std::ios::binary).read(begins.data(), std::streamsize(begins.size()));
                EXPECT_EQ(begins, Lines(0, kSpareLines)) << "its lines kept where it was set aside";
            }
            fs::remove(told[0]);
        }
        if (c.huge == kNamedCopy) {
            EXPECT_EQ(fs::file_size(copy), uintmax_t(kHuge)) << "the file the note named changed";
            fs::remove(copy);
        }
        std::multiset<std::string> expected = LineSet(besideLines);
        if (c.huge != kSpare)
            expected.merge(LineSet(Lines(0, kSpareLines)));
        EXPECT_EQ(LinesInLogOf(), expected);
    }
}

// A crash that left the copy whole: the spare is taken as still holding the lines copied by what it
// holds, not by the copy, so a copy changed since (a letter of its first line here, as a user may edit a
// log) does not make the spare's lines kept already: they are taken off it once, none kept twice, the
// changed line as it is now. A spare the copy took whole leaves nothing behind, not an empty file.
TEST_F(PresenceLogMoves, AWholeCopyIsFinishedByWhatTheSpareHolds)
{
    int at = 1;
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "the copy changed" : "the copy as made");
        ASSERT_TRUE(CrashWithTheCopyWhole(&at)) << "no kill point left the copy whole";
        const std::string copy = WholeCopy();
        if (!changed) {
            const InterruptedMove move = FinishInterruptedMove(win::WidePath(Spare()), win::WidePath(LogOf()));
            EXPECT_TRUE(move.fileFree);
            EXPECT_FALSE(fs::exists(Spare())) << "the spare left behind";
            EXPECT_FALSE(fs::exists(Note()));
            continue;
        }
        std::string bytes = Bytes(copy);
        const size_t letter = bytes.find(std::string("C\0a\0r\0l\0", 8));
        ASSERT_NE(letter, std::string::npos);
        bytes[letter] = 'K';
        std::ofstream(copy, std::ios::binary) << bytes;
        const std::optional<Report> next = NextStartIn(programFolder);
        ASSERT_TRUE(next);
        EXPECT_TRUE(next->setAside.empty());
        const Tally tally = Tell(LineSet(Lines(0, kSpareLines)));
        EXPECT_EQ(tally.doubled, 0u);
        EXPECT_EQ(tally.lost, 1u) << "only the changed line differs";
        EXPECT_EQ(LinesInLogOf().size(), size_t(kSpareLines));
        EXPECT_FALSE(fs::exists(Spare()));
    }
}

// A crash that left the copy whole, then a folder put at the name the cut's new spare is made at: the
// start cannot finish the move, keeps the spare and its note as they are and tells the user so (not
// silently at every start); once the name is free, the next start finishes it, every line once.
TEST_F(PresenceLogMoves, AMoveThatCannotBeFinishedIsToldAndWaits)
{
    int at = 1;
    ASSERT_TRUE(CrashWithTheCopyWhole(&at)) << "no kill point left the copy whole";
    LaterLines();
    fs::create_directory(Spare() + ".new");
    for (int start = 0; start < 2; ++start) {
        const std::optional<Report> next = NextStartIn(programFolder);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->unfinishedIn, std::vector<std::string>{fs::canonical(LogOf()).string()}) << "not told";
        EXPECT_TRUE(fs::exists(Note()));
        EXPECT_EQ(Tell(LineSet(Lines(0, kSpareLines + kLaterLines))).doubled, 0u);
    }
    fs::remove(Spare() + ".new");
    const std::optional<Report> next = NextStartIn(programFolder);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->unfinishedIn.empty());
    const Tally tally = Tell(LineSet(Lines(0, kSpareLines + kLaterLines)));
    EXPECT_EQ(tally.lost, 0u);
    EXPECT_EQ(tally.doubled, 0u);
    EXPECT_FALSE(fs::exists(Spare()));
    EXPECT_FALSE(fs::exists(Note()));
}

// A note is followed only as far as it holds, each case once: the spare's lines go into the Log folder
// once and the file the note names stays as it was. A name the program never gives a copy (a hidden one,
// one with a dot), counts of another form or too long to be a number, a checksum past 32 bits, a mark of
// other letters, a relative folder or text after the note's last line set the note aside and tell it. A note whose copy went into another program folder waits for that folder's
// program only while the folder holds a file of the copy's name no larger than the note says, and a
// replacement of the note removes only an empty copy.
TEST_F(PresenceLogMoves, ANoteIsFollowedOnlyAsFarAsItHolds)
{
    const std::string spareLines = Lines(0, 3), theirs = Line(9, kStart - 7200, kStart - 3600);
    const std::string size = std::to_string(spareLines.size());
    struct Case {
        const char* what;
        std::string name;          // the file the note names, in the Log folder unless `inOther`
        std::string holds;         // what that file holds
        std::string note;          // the note's lines after its first and the name; {log} and {other} the folders
        bool replacement = false;  // at the name of the note's replacement
        bool inOther = false;
        bool setAside = true;
    };
    const std::string mark = "abcdefghijklmnop";
    const uLong crc =
        crc32_z(crc32_z(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(spareLines.data()), spareLines.size());
    const Case cases[] = {
        {"a name of just .csv", ".csv", spareLines, size + "\n{log}\n"},
        {"a name with a dot", "AM_1.x.csv", spareLines, size + "\n{log}\n"},
        {"a name with a space", "AM 1.csv", spareLines, size + "\n{log}\n"},
        {"a count and four identities", "AM_1.csv", spareLines, size + " 1 2 3 4\n"},
        {"a relative folder", "AM_1.csv", spareLines, size + "\nLog\n"},
        {"a count of 25 digits", "AM_1.csv", spareLines, "1234567890123456789012345\n{log}\n"},
        {"a checksum past 32 bits", "AM_1.csv", spareLines, size + "\n{log}\n4294967296\n"},
        {"a mark of other letters", "AM_1.csv", spareLines, size + "\n{log}\n" + std::to_string(crc) + "\nabc/\n"},
        {"text after the last line", "AM_1.csv", spareLines,
         size + "\n{log}\n" + std::to_string(crc) + "\n" + mark + "\nmore\n"},
        {"a copy larger than the count in another program folder", "AM_1.csv", spareLines + theirs,
         size + "\n{other}\n", false, true, false},
        {"a replacement naming a kept log", "AM_1.csv", theirs, size + "\n{log}\n", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        std::ofstream(Spare(), std::ios::binary) << spareLines;
        std::ofstream(LogOf(".presence_mark"), std::ios::binary) << mark << '\n';
        const std::string otherLog = otherProgram.path() + "/Log";
        const std::string named = (c.inOther ? otherLog + "/" : LogOf()) + c.name;
        std::ofstream(named, std::ios::binary) << c.holds;
        std::string said = "presence log copy\n" + c.name + "\n" + c.note;
        for (const auto& [key, path] : {std::pair<std::string, std::string>{"{log}", LogOf()}, {"{other}", otherLog}})
            if (const size_t at = said.find(key); at != std::string::npos)
                said.replace(at, key.size(), fs::canonical(path).string());
        std::ofstream(c.replacement ? Note() + ".new" : Note(), std::ios::binary) << said;
        const std::optional<FileState> before = StateOf(named);

        const std::optional<Report> next = NextStartIn(programFolder);
        ASSERT_TRUE(next);
        EXPECT_TRUE(StateOf(named) == before) << "the file the note names changed";
        EXPECT_EQ(next->setAside.size(), c.setAside ? 1u : 0u);
        EXPECT_TRUE(next->unfinishedIn.empty());
        EXPECT_FALSE(fs::exists(Spare()));
        std::multiset<std::string> moved;
        for (const auto& entry : fs::directory_iterator(LogOf()))
            if (entry.path().string() != named)
                moved.merge(LineSet(Bytes(entry.path())));
        EXPECT_EQ(moved, LineSet(spareLines)) << "the spare's lines in the Log folder once";
    }
}

// A note that names a folder with a long path (near the longest a path may be) is a note like any
// other: a crash that left the copy whole there is finished, not set aside.
TEST_F(PresenceLogMoves, ANoteOfALongFolderPathIsFollowed)
{
    std::string deep = folder.path();
    while (deep.size() < PATH_MAX - 2 * NAME_MAX)
        deep += "/" + std::string(NAME_MAX - 5, 'd');
    fs::create_directories(deep + "/Log");
    programFolder = deep;
    const auto fresh = [&] {
        Fresh();
        programFolder = deep;
        fs::remove_all(LogOf());
        fs::create_directories(LogOf());
    };
    bool crashed = false;
    for (int n = 1; !crashed && n < 5000; ++n) {
        fresh();
        if (!StartStoppedAt(programFolder, n))
            break;
        crashed = CopyWhole() && Bytes(Spare()) == Lines(0, kSpareLines);
    }
    ASSERT_TRUE(crashed) << "no kill point left the copy whole";
    ASSERT_GT(Bytes(Note()).size(), size_t(PATH_MAX - 2 * NAME_MAX));
    const std::optional<Report> next = NextStartIn(programFolder);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->setAside.empty());
    EXPECT_FALSE(fs::exists(Note()));
    EXPECT_FALSE(fs::exists(Spare()));
    EXPECT_EQ(LineSet(Bytes(WholeCopy())), LineSet(Lines(0, kSpareLines)));
}

// What a file at the note's name says is kept, however many there were: a note set aside goes beside the
// ones set aside before, and a file without the note's first line (which the program never leaves there)
// is set aside as any other, with its lines.
TEST_F(PresenceLogMoves, WhatANoteSaidIsKept)
{
    Fresh();
    const std::string presence = Line(9, kStart - 7200, kStart - 3600);
    const std::vector<std::string> said = {"presence log copy\n../theirs.csv\n10\n/\n", presence,
                                           "presence log copy\nAM_1.csv\n1 2 3\n"};
    std::set<std::string> asides;
    for (const std::string& text : said) {
        SCOPED_TRACE(text);
        std::ofstream(Spare(), std::ios::binary) << Lines(0, 3);
        std::ofstream(Note(), std::ios::binary) << text;
        const std::optional<Report> next = NextStartIn(programFolder);
        ASSERT_TRUE(next);
        ASSERT_EQ(next->setAside.size(), 1u);
        EXPECT_EQ(Bytes(next->setAside[0]), text);
        asides.insert(next->setAside[0]);
        EXPECT_FALSE(fs::exists(Spare()));
    }
    EXPECT_EQ(asides.size(), said.size()) << "a note set aside took the place of another";
    for (const std::string& aside : asides)
        EXPECT_EQ(fs::path(aside).extension(), ".untrusted");
}

// A copy left part-written (here empty: the copy is written in one call) is removed only while it is the
// file the start read: a kept log put at its name by the time the start removes it (another program, or
// the user) stays, at whichever of the start's system calls it comes, but for the removal itself (no
// call removes a name only while it holds a given file).
TEST_F(PresenceLogMoves, APartCopyIsRemovedOnlyWhileItIsTheFileRead)
{
    const std::string theirs = Line(9, kStart - 7200, kStart - 3600);
    // A crash that left the note and a part of the copy: the part's path, or empty.
    const auto crash = [&](int k) {
        Fresh();
        std::string part;
        if (StartStoppedAt(programFolder, k) && fs::exists(Note()))
            for (const auto& entry : fs::directory_iterator(LogOf()))
                if (entry.path().extension() == ".csv" && fs::file_size(entry.path()) < Lines(0, kSpareLines).size())
                    part = entry.path().string();
        return part;
    };
    // From the point that left one the time before or near it (the count of calls may vary), else from
    // the first.
    int crashAt = 1;
    const auto partCopy = [&] {
        std::string part = crash(crashAt);
        for (const int k : {crashAt - 1, crashAt + 1, crashAt - 2, crashAt + 2, crashAt - 3, crashAt + 3})
            if (part.empty() && k > 0 && !(part = crash(k)).empty())
                crashAt = k;
        for (int k = 1; part.empty() && k < 5000; ++k)
            if (!(part = crash(k)).empty())
                crashAt = k;
        return part;
    };
    int points = 0, lost = 0;
    // Under the sanitizers each start is several times slower: every fourth call there.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kStride = 4;
#else
    constexpr int kStride = 1;
#endif
    for (int n = 1; n < 5000; n += kStride) {
        const std::string part = partCopy();
        ASSERT_FALSE(part.empty()) << "no kill point left a part of the copy";
        const std::string other = programFolder + "/kept.csv";
        std::ofstream(other, std::ios::binary) << theirs;
        bool removal = false;
        if (!StartStoppedAt(programFolder, n, [&](long call) {
                removal = call == SYS_unlinkat || call == SYS_unlink;
                if (!removal)
                    fs::rename(other, part);
            }))
            break;
        if (removal)
            continue;
        ++points;
        const bool kept = LinesInLogOf().count(theirs) == 1;
        lost += !kept;
        EXPECT_TRUE(kept) << "the file put at the copy's name before system call " << n << " was removed";
    }
    std::printf("a kept log put at a part copy's name before each of %d system calls: removed %d times\n", points,
                lost);
    EXPECT_GT(points, 0);
}

}  // namespace presence_log_files
