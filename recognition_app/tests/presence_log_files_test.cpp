// The presence log against what a program folder may hold instead of its files, and against another
// program in the same folder: each run is a process of its own (the program as it runs), so a blocked
// open shows as a process that never ends, a file-size limit is the process's own, and the folder's
// lock is held and given up as a program holds and gives it up.
#include "presence_log_fixture.h"

namespace presence_log_files {

// A running log or a spare file that is no ordinary file refuses at once: the user is told at the first
// refused write, the lines go to the next place that is an ordinary file, the thing at the name is left
// as it was, and the next start recovers every spare file. Every line ends up once in the Log folder.
TEST_F(PresenceLogFiles, SpecialFilesRefuseWithoutBlockingAndLoseNoLine)
{
    const std::string elsewhere = gates.file("someone_elses.csv");
    std::ofstream(elsewhere) << "theirs";
    std::map<std::string, int> readers;
    const struct Kind {
        const char* what;
        std::function<bool(const std::string&)> make;  // false: cannot be made here
        std::function<bool(const std::string&)> intact;
    } kinds[] = {
        {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; },
         [](const std::string& p) { return fs::is_fifo(p); }},
        {"FIFO with a reader",
         [&](const std::string& p) {
             readers[p] = mkfifo(p.c_str(), 0600) == 0 ? open(p.c_str(), O_RDONLY | O_NONBLOCK) : -1;
             return readers[p] >= 0;
         },
         [&](const std::string& p) {
             char byte;
             const bool nothing = read(readers[p], &byte, 1) <= 0;
             close(readers[p]);
             return nothing && fs::is_fifo(p);
         }},
        {"link to /dev/null", [](const std::string& p) { return symlink("/dev/null", p.c_str()) == 0; },
         [](const std::string& p) { return fs::read_symlink(p) == "/dev/null"; }},
        {"link to a file", [&](const std::string& p) { return symlink(elsewhere.c_str(), p.c_str()) == 0; },
         [&](const std::string& p) { return fs::is_symlink(p) && Bytes(elsewhere) == "theirs"; }},
        {"folder", [](const std::string& p) { return fs::create_directory(p); },
         [](const std::string& p) { return fs::is_directory(p) && fs::is_empty(p); }},
        {"device", [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         [](const std::string& p) { return fs::is_character_file(p); }},
    };
    for (const Kind& kind : kinds) {
        for (const bool besideToo : {false, true}) {
            SCOPED_TRACE(std::string(kind.what) +
                         (besideToo ? " at the running log and beside" : " at the running log"));
            fs::remove_all(folder.path() + "/Log");
            fs::create_directories(folder.path() + "/Log");
            fs::remove_all(data->path() + "/Seelar");
            if (!kind.make(LogPath("TmpLog.csv"))) {
                std::cout << "skipped: a " << kind.what << " cannot be made here\n";
                continue;
            }
            if (besideToo) {
                ASSERT_TRUE(kind.make(Beside()));
            }
            Program run(gates.path(), [](CPresenceLog& log, Program& p) {
                p.StartLog(log);
                p.Visit(log, 4, kStart + 1, kStart + 2);
                p.Visit(log, 5, kStart + 3, kStart + 4);
                log.UpdatePresence({Face(6)}, kUsers, kStart + 5);
                log.Finish();
            });
            const std::optional<Report> report = run.Ended();
            ASSERT_TRUE(report) << "the run blocked or failed";
            EXPECT_TRUE(report->refused) << "the user is told at the first refused write";
            const std::string spare = besideToo ? InData() : Beside();
            EXPECT_EQ(report->places, std::vector<std::string>{spare});
            EXPECT_EQ(report->spareLines, 3u);
            EXPECT_EQ(report->lost, 0u);
            EXPECT_EQ(Bytes(spare),
                      Line(4, kStart + 1, kStart + 2) + Line(5, kStart + 3, kStart + 4) + Line(6, kStart + 5, kStart));
            EXPECT_TRUE(kind.intact(LogPath("TmpLog.csv")));
            if (besideToo) {
                EXPECT_TRUE(kind.intact(Beside()));
            }

            fs::remove_all(LogPath("TmpLog.csv"));
            if (besideToo)
                fs::remove_all(Beside());
            const std::optional<Report> next = NextStart();
            ASSERT_TRUE(next);
            EXPECT_EQ(next->recovered.size(), 1u) << "told once, at the next start";
            EXPECT_FALSE(fs::exists(spare));
            EXPECT_EQ(LinesInLog(),
                      (std::multiset<std::string>{Line(4, kStart + 1, kStart + 2), Line(5, kStart + 3, kStart + 4),
                                                  Line(6, kStart + 5, kStart)}));
            const std::optional<Report> again = NextStart();
            ASSERT_TRUE(again);
            EXPECT_TRUE(again->recovered.empty()) << "a recovery is told once";
        }
    }
}

// A second program in the folder of a running one leaves its running log alone, whether it writes lines
// (they go to a file of its own as they come, which it tells of at its close) or none; the first keeps
// its log. A first program that crashes leaves the folder to the second, which recovers the log the
// first left and keeps its own under its run's name.
TEST_F(PresenceLogFiles, ARunningLogBelongsToTheProgramThatWritesIt)
{
    const std::string first = Line(1, kStart + 1, kStart + 2), firstLater = Line(2, kStart + 1, kStart + 2),
                      second = Line(7, kStart + 1, kStart + 2), secondLater = Line(8, kStart + 3, kStart + 4);
    enum Ending { kFirstGoesOn, kFirstCrashes };
    const struct {
        const char* what;
        bool secondWrites;
        Ending ending;
    } cases[] = {
        {"the second writes lines", true, kFirstGoesOn},
        {"the second writes nothing", false, kFirstGoesOn},
        {"the first crashes while the second runs", true, kFirstCrashes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder.path() + "/Log");
        fs::remove(Beside());
        for (const auto& entry : fs::directory_iterator(gates.path()))
            fs::remove(entry.path());
        Program one(gates.path(), [](CPresenceLog& log, Program& p) {
            p.StartLog(log);
            p.Visit(log, 1, kStart + 1, kStart + 2);
            p.Reached("first_wrote");
            p.Until("first_on");
            p.Visit(log, 2, kStart + 1, kStart + 2);
            log.Finish();
        });
        ASSERT_TRUE(one.WaitReached("first_wrote"));
        const bool writes = c.secondWrites;
        Program two(gates.path(), [writes](CPresenceLog& log, Program& p) {
            p.StartLog(log);
            if (writes)
                p.Visit(log, 7, kStart + 1, kStart + 2);
            else
                p.Frame(log, kStart + 2);
            p.Reached("second_ran");
            p.Until("second_on");
            if (writes)
                p.Visit(log, 8, kStart + 3, kStart + 4);
            log.Finish();
        });
        ASSERT_TRUE(two.WaitReached("second_ran"));
        EXPECT_EQ(Bytes(LogPath("TmpLog.csv")), first) << "the first's running log as the first wrote it";
        std::vector<std::string> own;
        for (const auto& entry : fs::directory_iterator(folder.path() + "/Log"))
            if (entry.path().filename().string().rfind("TmpLog_", 0) == 0)
                own.push_back(entry.path().string());
        ASSERT_EQ(own.size(), writes ? 1u : 0u) << "a file of the second's own, only when it has lines";
        if (writes) {
            EXPECT_EQ(Bytes(own[0]), second) << "the second's line on the disk as soon as it is told";
        }
        if (c.ending == kFirstCrashes)
            one.Kill();
        two.Open("second_on");
        const std::optional<Report> told = two.Ended();
        ASSERT_TRUE(told);
        EXPECT_TRUE(told->heldByAnother) << "the second is told at its start";
        EXPECT_FALSE(told->refused);
        EXPECT_EQ(told->lost, 0u);
        if (c.ending == kFirstCrashes) {
            // The folder became the second's: the first's log recovered, the second's own lines kept.
            EXPECT_EQ(told->recovered.size(), 1u);
            EXPECT_EQ(told->spareLines, 0u);
            EXPECT_EQ(Bytes(LogPath("AM_20240501090000_20240501090000.csv")), second + secondLater);
            EXPECT_EQ(LinesInLog(), (std::multiset<std::string>{first, second, secondLater}));
            EXPECT_FALSE(fs::exists(Beside()));
            continue;
        }
        EXPECT_EQ(Bytes(LogPath("TmpLog.csv")), first) << "nothing of the first's moved or deleted";
        EXPECT_EQ(told->spareLines, writes ? 2u : 0u);
        EXPECT_EQ(told->places, writes ? own : std::vector<std::string>{});
        if (writes) {
            EXPECT_EQ(Bytes(own[0]), second + secondLater);
        }
        EXPECT_FALSE(fs::exists(Beside()));
        one.Open("first_on");
        const std::optional<Report> firstTold = one.Ended();
        ASSERT_TRUE(firstTold);
        EXPECT_FALSE(firstTold->heldByAnother);
        EXPECT_EQ(firstTold->spareLines, 0u);
        EXPECT_EQ(Bytes(LogPath("AM_20240501090000_20240501090000.csv")), first + firstLater);
        const std::optional<Report> next = NextStart();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->recovered.size(), writes ? 1u : 0u);
        std::multiset<std::string> all{first, firstLater};
        if (writes)
            all.insert({second, secondLater});
        EXPECT_EQ(LinesInLog(), all);
    }
}

// A full disk (a file-size limit in the process) takes part of an append: the file is left as it was
// before it, the lines are written once when the disk takes them again, or go to the spare file once at
// the close; no line is torn or doubled.
TEST_F(PresenceLogFiles, ARefusedAppendLeavesTheFileAsItWas)
{
    for (const bool freedBeforeClose : {true, false}) {
        SCOPED_TRACE(freedBeforeClose ? "the disk takes them again" : "the disk stays full");
        fs::remove_all(folder.path() + "/Log");
        fs::remove(Beside());
        Program run(gates.path(), [freedBeforeClose](CPresenceLog& log, Program& p) {
            signal(SIGXFSZ, SIG_IGN);
            p.StartLog(log);
            p.Visit(log, 1, kStart + 1, kStart + 2);
            p.Visit(log, 2, kStart + 3, kStart + 4);
            // Room for half a line more: the next two lines are cut short.
            const off_t size = fs::file_size("Log/TmpLog.csv");
            rlimit limit{rlim_t(size) + 40, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &limit);
            log.UpdatePresence({Face(3), Face(4)}, kUsers, kStart + 5);
            p.Frame(log, kStart + 6);
            p.Reached(fs::file_size("Log/TmpLog.csv") == uintmax_t(size) ? "as_it_was" : "torn");
            p.Until("go_on");
            if (freedBeforeClose) {
                limit.rlim_cur = RLIM_INFINITY;
                setrlimit(RLIMIT_FSIZE, &limit);
                p.Frame(log, kStart + 7);
            }
            log.Finish();
        });
        ASSERT_TRUE(run.WaitReached("as_it_was") || run.WaitReached("torn"));
        EXPECT_TRUE(fs::exists(gates.file("as_it_was"))) << "a torn line was left";
        run.Open("go_on");
        const std::optional<Report> report = run.Ended();
        for (const char* gate : {"as_it_was", "torn", "go_on"})
            fs::remove(gates.file(gate));
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->refused);
        EXPECT_EQ(report->lost, 0u);
        const std::string kept = Line(1, kStart + 1, kStart + 2) + Line(2, kStart + 3, kStart + 4),
                          refused = Line(3, kStart + 5, kStart + 6) + Line(4, kStart + 5, kStart + 6);
        if (freedBeforeClose) {
            EXPECT_EQ(Bytes(LogPath("AM_20240501090000_20240501090000.csv")), kept + refused);
            EXPECT_EQ(report->spareLines, 0u);
            EXPECT_FALSE(fs::exists(Beside()));
        } else {
            EXPECT_EQ(Bytes(LogPath("AM_20240501090000_20240501090000.csv")), kept);
            EXPECT_EQ(report->spareLines, 2u);
            EXPECT_EQ(Bytes(Beside()), refused) << "each refused line once in the spare file";
        }
    }
}

// The note beside a spare file (UnwrittenLog.csv.moving) can be written by anyone who can write where the
// spare is. A start finishes only a copy the program made: a note that names anything else, however it
// names it and whatever identities it gives, is set aside and told once, and the file it names is neither
// removed, cut nor written; the spare's lines go into the Log folder once, as without a note.
TEST_F(PresenceLogFiles, ANoteBesideASpareTouchesNoFileTheProgramDidNotCopy)
{
    suite::TempDir other;
    const std::string spareLines = Line(4, kStart + 1, kStart + 2) + Line(5, kStart + 3, kStart + 4);
    const std::string theirs = Line(9, kStart - 7200, kStart - 3600);
    // Where the victim is, how the note names it (relative to the Log folder unless absolute), what it
    // holds, and whether it is in the Log folder (its lines then count there).
    struct Victim {
        const char* what;
        std::string file, named, bytes;
        bool inLog;
        std::string linkAt = {}, linkTo = {};  // a link the case makes first
    };
    const Victim victims[] = {
        {"a file in another folder, by its absolute path", other.file("theirs.csv"), other.file("theirs.csv"), theirs,
         false},
        {"a file of the program folder, by a ../ path", folder.path() + "/theirs.csv", "../theirs.csv", theirs, false},
        {"a file through a link to a folder", other.file("linked.csv"), "away/linked.csv", theirs, false,
         LogPath("away"), other.path()},
        {"a kept log of the Log folder", LogPath("AM_20240501090000_20240501173005.csv"),
         "AM_20240501090000_20240501173005.csv", theirs, true},
        {"a file in another folder holding the spare's bytes", other.file("copy.csv"), other.file("copy.csv"),
         spareLines, false},
        {"a link under a recovered name to a file holding the spare's bytes", other.file("copy.csv"),
         "AM_20240501080000_recovered.csv", spareLines, false, LogPath("AM_20240501080000_recovered.csv"),
         other.file("copy.csv")},
    };
    // The note as this program writes it (the copy's name, its size and the Log folder's path), as the
    // version before wrote it (every identity filled in from the files it names, as the writer of the
    // note can read them) and as an earlier one wrote it (an absolute path, the spare's identity or none).
    enum Form { kEarlierUnknownSpare, kEarlierKnownSpare, kIdentities, kCurrent };
    const auto noteText = [&](Form form, const Victim& v, const std::string& spare) {
        struct stat spareFacts, folderFacts, copyFacts;
        EXPECT_EQ(stat(spare.c_str(), &spareFacts), 0);
        EXPECT_EQ(stat(LogPath("").c_str(), &folderFacts), 0);
        EXPECT_EQ(stat(v.file.c_str(), &copyFacts), 0);
        std::ostringstream note;
        note << "presence log copy\n";
        if (form == kCurrent) {
            note << v.named << '\n' << spareLines.size() << '\n' << fs::canonical(LogPath("")).string() << '\n';
        } else if (form == kIdentities) {
            note << v.named << '\n'
                 << spareLines.size() << ' ' << spareFacts.st_dev << ' ' << spareFacts.st_ino << ' '
                 << folderFacts.st_dev << ' ' << folderFacts.st_ino << ' ' << copyFacts.st_dev << ' '
                 << copyFacts.st_ino << '\n';
        } else {
            note << (v.named[0] == '/' ? v.named : fs::canonical(LogPath("")).string() + "/" + v.named) << '\n'
                 << spareLines.size() << ' ' << (form == kEarlierKnownSpare ? spareFacts.st_dev : 0) << ' '
                 << (form == kEarlierKnownSpare ? spareFacts.st_ino : 0) << '\n';
        }
        return note.str();
    };
    int removedOrChanged = 0, cases = 0;
    for (const Victim& v : victims) {
        for (const Form form : {kEarlierUnknownSpare, kEarlierKnownSpare, kIdentities, kCurrent}) {
            for (const bool inData : {false, true}) {
                SCOPED_TRACE(std::string(v.what) + ", a note of the " +
                             (form == kCurrent             ? "current form"
                              : form == kIdentities        ? "form with identities"
                              : form == kEarlierKnownSpare ? "earlier form with the spare's identity"
                                                           : "earlier form") +
                             (inData ? " beside the data-folder spare" : " beside the spare beside Log"));
                ++cases;
                fs::remove_all(folder.path() + "/Log");
                fs::create_directories(folder.path() + "/Log");
                fs::remove_all(data->path() + "/Seelar");
                fs::remove(Beside());
                for (const auto& entry : fs::directory_iterator(other.path()))
                    fs::remove_all(entry.path());
                std::ofstream(v.file, std::ios::binary) << v.bytes;
                if (!v.linkAt.empty()) {
                    ASSERT_EQ(symlink(v.linkTo.c_str(), v.linkAt.c_str()), 0);
                }
                const std::string spare = inData ? InData() : Beside();
                fs::create_directories(fs::path(spare).parent_path());
                std::ofstream(spare, std::ios::binary) << spareLines;
                const std::string note = spare + ".moving", said = noteText(form, v, spare);
                std::ofstream(note, std::ios::binary) << said;
                const std::optional<FileState> before = StateOf(v.file);
                ASSERT_TRUE(before);

                const std::optional<Report> next = NextStart();
                ASSERT_TRUE(next);
                const bool intact = StateOf(v.file) == before;
                removedOrChanged += !intact;
                EXPECT_TRUE(intact) << v.file << " removed, cut or written";
                if (!v.linkAt.empty()) {
                    EXPECT_TRUE(fs::is_symlink(v.linkAt));
                }
                EXPECT_FALSE(fs::exists(fs::symlink_status(note))) << "the note is not left where it was";
                ASSERT_EQ(next->setAside.size(), 1u) << "the start says so once";
                EXPECT_EQ(Bytes(next->setAside[0]), said) << "set aside as it was";
                std::multiset<std::string> lines{Line(4, kStart + 1, kStart + 2), Line(5, kStart + 3, kStart + 4)};
                if (v.inLog)
                    lines.insert(theirs);
                EXPECT_EQ(LinesInLog(), lines) << "the spare's lines in the Log folder once";

                const std::optional<Report> again = NextStart();
                ASSERT_TRUE(again);
                EXPECT_TRUE(again->setAside.empty()) << "told once";
                EXPECT_TRUE(StateOf(v.file) == before);
            }
        }
    }
    std::printf("hostile notes: %d starts, %d named files removed, cut or written\n", cases, removedOrChanged);
}

// Every log the program keeps is made as its other files are, 0666 less the umask: the holder's kept log,
// the file of a second program that crashed beside it (recovered by the next to take the folder), and
// the file of a second program kept under its run's name.
TEST_F(PresenceLogFiles, EveryKeptLogHasTheModeOfTheProgramsFiles)
{
    for (const mode_t mask : {022, 027, 002}) {
        SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << mask);
        fs::remove_all(folder.path() + "/Log");
        for (const auto& entry : fs::directory_iterator(gates.path()))
            fs::remove(entry.path());
        const mode_t saved = umask(mask);
        const auto run = [this](const std::string& name, int32_t id) {
            return std::make_unique<Program>(gates.path(), [name, id](CPresenceLog& log, Program& p) {
                p.StartLog(log);
                p.Visit(log, id, kStart + 1, kStart + 2);
                p.Reached(name + "_wrote");
                p.Until(name + "_on");
                log.Finish();
            });
        };
        std::unique_ptr<Program> holder = run("holder", 1);
        ASSERT_TRUE(holder->WaitReached("holder_wrote"));
        std::unique_ptr<Program> crashed = run("crashed", 2);
        ASSERT_TRUE(crashed->WaitReached("crashed_wrote"));
        crashed->Kill();
        std::unique_ptr<Program> beside = run("beside", 3);
        ASSERT_TRUE(beside->WaitReached("beside_wrote"));
        holder->Open("holder_on");
        ASSERT_TRUE(holder->Ended());
        beside->Open("beside_on");
        const std::optional<Report> told = beside->Ended();
        umask(saved);
        ASSERT_TRUE(told);
        EXPECT_EQ(told->recovered.size(), 1u) << "the crashed program's file";
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path() + "/Log")) {
            names.insert(entry.path().filename().string());
            EXPECT_EQ(entry.status().permissions(), fs::perms(0666 & ~mask)) << entry.path();
        }
        EXPECT_EQ(names.size(), 3u) << "the holder's, the crashed program's and the one beside";
    }
}

}  // namespace presence_log_files
