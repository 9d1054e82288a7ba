// Programs at once over the real presence log, each a process of its own (presence_log_program): runs
// that end in the same second, programs started together, killed, closing together onto a spare file,
// one of them out of disk space, and starts that recover the user's data-folder spare while another
// program appends to it. Every line is tagged with its program and number; afterwards every file of the
// program folders and the data folder is read, and each line the log was told of must be there exactly
// once, and what each program told the user must be true.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "temp_dir.h"
#include "utf16.h"

namespace presence_log_processes {

namespace fs = std::filesystem;

constexpr long long kSameSecond = 1714554000;

std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tagged names ("<tag>-<number>") of the lines of a log file.
std::vector<std::string> NamesIn(const fs::path& path)
{
    const std::string bytes = Bytes(path);
    const std::wstring text = win::DecodeUtf16(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false);
    std::vector<std::string> names;
    std::wistringstream lines(text);
    for (std::wstring line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        const size_t name = line.rfind(L',');
        if (name != std::wstring::npos)
            names.emplace_back(line.begin() + long(name) + 1, line.end());
    }
    return names;
}

// What one run told its user.
struct Told {
    std::string kept;
    size_t spare = 0, lost = 0;
    std::vector<std::string> places;
};

// One program: a process over a program folder, with its tag; its lines are "<tag>-<n>".
class Program {
public:
    Program(const std::string& folder, const std::string& tag, const std::string& notes, std::vector<std::string> extra,
            const std::string& data)
        : folder_(folder), tag_(tag), progress_(notes + "/" + tag + ".progress"), report_(notes + "/" + tag + ".report")
    {
        std::vector<std::string> args{"folder=" + folder, "tag=" + tag, "progress=" + progress_, "report=" + report_};
        for (const std::string& arg : extra)
            if (arg.rfind("lines=", 0) == 0)
                linesPerRun_ = std::stoul(arg.substr(6));
        args.insert(args.end(), extra.begin(), extra.end());
        process_ = std::make_unique<suite::ChildProcess>(PRESENCE_LOG_PROGRAM, args,
                                                         std::map<std::string, std::string>{{"XDG_DATA_HOME", data}});
    }
    bool Ended() { return process_->wait(suite::kPatience) == 0; }
    void Kill()
    {
        process_->kill(SIGKILL);
        process_->wait(suite::kPatience);
        killed_ = true;
    }
    // Lines the log was told of (all of them once it ended normally).
    size_t ToldCount() const
    {
        const std::string text = Bytes(progress_);
        return size_t(std::count(text.begin(), text.end(), '\n'));
    }
    std::set<std::string> ToldLines() const
    {
        std::set<std::string> lines;
        std::istringstream in(Bytes(progress_));
        for (std::string n; in >> n;)
            lines.insert(tag_ + "-" + n);
        return lines;
    }
    std::vector<Told> Reports() const
    {
        std::vector<Told> runs;
        std::istringstream in(Bytes(report_));
        for (std::string word; in >> word;) {
            if (word.rfind("kept=", 0) == 0) {
                runs.push_back(Told{word.substr(5), 0, 0, {}});
            } else if (word.rfind("spare=", 0) == 0 && !runs.empty()) {
                runs.back().spare = std::stoul(word.substr(6));
            } else if (word.rfind("lost=", 0) == 0 && !runs.empty()) {
                runs.back().lost = std::stoul(word.substr(5));
            } else if (word.rfind("place=", 0) == 0 && !runs.empty()) {
                runs.back().places.push_back(word.substr(6));
            }
        }
        return runs;
    }
    const std::string& folder() const { return folder_; }
    const std::string& tag() const { return tag_; }
    size_t linesPerRun() const { return linesPerRun_; }
    bool killed() const { return killed_; }

private:
    std::string folder_, tag_, progress_, report_;
    size_t linesPerRun_ = 5;  // the program's own default
    std::unique_ptr<suite::ChildProcess> process_;
    bool killed_ = false;
};

// One play of a row: its program folders, the data folder, the programs it ran.
class Scene {
public:
    explicit Scene(bool dataOnOtherFileSystem)
    {
        if (dataOnOtherFileSystem) {
            const char* tmp = std::getenv("TMPDIR");
            const std::string saved = tmp != nullptr ? tmp : "";
            setenv("TMPDIR", "/dev/shm", 1);
            data_ = std::make_unique<suite::TempDir>();
            tmp != nullptr ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
        } else {
            data_ = std::make_unique<suite::TempDir>();
        }
    }
    // A program folder with its Log folder.
    std::string Folder(const std::string& name)
    {
        const std::string path = root_.file(name);
        fs::create_directories(path + "/Log");
        return path;
    }
    // A program folder where neither the Log folder nor (with besideRefuses) the spare beside it takes a
    // line: what a run writes goes to the next spare file at its close.
    std::string RefusingFolder(const std::string& name, bool besideRefuses)
    {
        const std::string path = root_.file(name);
        fs::create_directories(path);
        std::ofstream(path + "/Log") << "not a folder";
        if (besideRefuses)
            fs::create_directories(path + "/UnwrittenLog.csv");
        return path;
    }
    Program& Start(const std::string& folder, const std::string& tag, std::vector<std::string> extra = {})
    {
        programs_.push_back(std::make_unique<Program>(folder, tag, notes_.path(), std::move(extra), data_->path()));
        return *programs_.back();
    }
    // A start of the program in the folder, as the user's next one: it recovers what was left.
    bool NextStart(const std::string& folder)
    {
        Program next(folder, "next" + std::to_string(starts_++), notes_.path(), {"lines=0"}, data_->path());
        return next.Ended();
    }
    std::string Gate(const std::string& name) const { return notes_.file(name + ".gate"); }
    void Open(const std::string& gate) const { std::ofstream{Gate(gate)}; }
    std::string Note(const std::string& name) const { return notes_.file(name); }
    const std::string& DataFolder() const { return data_->path(); }
    std::string DataSpare() const { return data_->path() + "/Seelar/UnwrittenLog.csv"; }
    std::vector<std::unique_ptr<Program>>& Programs() { return programs_; }

    // Notes set aside in the program folders and the data folder (by a start, told or killed before it
    // could tell): only the program writes notes here, so each is a move of its own it did not finish.
    size_t NotesSetAside() const
    {
        size_t notes = 0;
        for (const std::string& top : {root_.path(), data_->path()})
            for (const auto& entry : fs::recursive_directory_iterator(top))
                if (entry.path().extension() == ".untrusted") {
                    std::cout << "set aside: " << entry.path() << "\n";
                    ++notes;
                }
        return notes;
    }
    // How often each line is found in any file of the program folders and the data folder.
    std::map<std::string, int> Found() const
    {
        std::map<std::string, int> found;
        for (const std::string& top : {root_.path(), data_->path()})
            for (const auto& entry : fs::recursive_directory_iterator(top))
                if (entry.is_regular_file() && !entry.is_symlink())
                    for (const std::string& name : NamesIn(entry.path()))
                        ++found[name];
        return found;
    }

private:
    suite::TempDir root_, notes_;
    std::unique_ptr<suite::TempDir> data_;
    std::vector<std::unique_ptr<Program>> programs_;
    int starts_ = 0;
};

// What one row's plays came to.
struct Tally {
    int plays = 0, faultyPlays = 0;
    size_t told = 0, lost = 0, doubled = 0, untrue = 0;
};

// Lines of the program's run n (runs of its lines each, numbered on). A program the test kills may have
// ended its run before the signal came (a busy machine): its run is then told whole, with its own lines.
std::set<std::string> RunLines(const Program& p, size_t run)
{
    const size_t lines = p.linesPerRun();
    std::set<std::string> names;
    for (size_t i = run * lines; i < (run + 1) * lines; ++i)
        names.insert(p.tag() + "-" + std::to_string(i));
    return names;
}

// The files that hold what a program told was kept at a place. A program's own file beside the holder
// of the Log folder is recovered by the holder when the holder takes the folder after that program
// let go (both start together): its lines are then in the Log folder, which the holder tells its user.
std::vector<fs::path> PlaceNow(const fs::path& place)
{
    if (fs::exists(place) || place.filename().string().rfind("TmpLog_", 0) != 0)
        return {place};
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(place.parent_path()))
        if (entry.is_regular_file() && entry.path().extension() == ".csv")
            files.push_back(entry.path());
    return files;
}

// What each program told at its close, against the files as the close left them: a kept log holds the
// run's lines and no other's, a spare place holds as many of its lines as told.
size_t UntrueReports(Scene& scene, bool placesStay)
{
    size_t untrue = 0;
    for (const auto& p : scene.Programs()) {
        const std::vector<Told> runs = p->Reports();
        for (size_t run = 0; run < runs.size(); ++run) {
            const std::set<std::string> mine = RunLines(*p, run);
            const Told& t = runs[run];
            if (!t.kept.empty()) {
                const std::vector<std::string> names = NamesIn(p->folder() + "/Log/" + t.kept);
                if (std::set<std::string>(names.begin(), names.end()) != mine || names.size() != mine.size()) {
                    ++untrue;
                    std::cout << p->tag() << " run " << run << ": kept " << t.kept << " holds " << names.size()
                              << " lines, not its " << mine.size() << "\n";
                }
            }
            if (t.spare > 0 && placesStay) {
                size_t there = 0;
                for (const std::string& place : t.places)
                    for (const fs::path& file : PlaceNow(place))
                        for (const std::string& name : NamesIn(file))
                            there += mine.count(name);
                if (there != t.spare) {
                    ++untrue;
                    std::cout << p->tag() << " run " << run << ": told " << t.spare << " lines kept in "
                              << (t.places.empty() ? "" : t.places[0]) << ", found " << there << "\n";
                }
            }
        }
    }
    return untrue;
}

// Every line told once in the files; a line told lost may be missing, one of a killed program not yet
// told may be there once.
void Count(Scene& scene, Tally& tally, bool placesStay, const std::vector<std::string>& folders)
{
    size_t untrue = UntrueReports(scene, placesStay);
    for (const std::string& folder : folders)
        EXPECT_TRUE(scene.NextStart(folder));
    untrue += scene.NotesSetAside();
    const std::map<std::string, int> found = scene.Found();
    size_t lost = 0, doubled = 0, toldLost = 0;
    for (const auto& p : scene.Programs()) {
        size_t itsLost = 0, itsMissing = 0;
        for (const Told& t : p->Reports())
            itsLost += t.lost;
        const std::set<std::string> told = p->ToldLines();
        tally.told += told.size();
        for (const std::string& line : told)
            if (found.count(line) == 0 && itsMissing++ == itsLost)
                std::cout << p->tag() << ": " << line << " is nowhere\n";
        lost += itsMissing;
        toldLost += itsLost;
    }
    for (const auto& [line, n] : found)
        doubled += n > 1 ? size_t(n - 1) : 0;
    // Lines told lost were counted missing; any other missing line is a loss nobody was told of.
    const size_t silentLoss = lost > toldLost ? lost - toldLost : 0;
    const size_t wronglyToldLost = toldLost > lost ? toldLost - lost : 0;
    tally.lost += silentLoss;
    tally.doubled += doubled;
    tally.untrue += untrue + wronglyToldLost;
    ++tally.plays;
    if (silentLoss + doubled + untrue + wronglyToldLost > 0)
        ++tally.faultyPlays;
}

bool WaitLines(Program& p, size_t n)
{
    return suite::WaitFor([&] { return p.ToldCount() >= n; });
}

const std::string kSameSecondClock = "clock=" + std::to_string(kSameSecond);

void TwoRunsInTheSameSecond(Tally& tally, std::mt19937&)
{
    Scene scene(false);
    const std::string folder = scene.Folder("app");
    EXPECT_TRUE(scene.Start(folder, "A", {kSameSecondClock}).Ended());
    EXPECT_TRUE(scene.Start(folder, "B", {kSameSecondClock}).Ended());
    Count(scene, tally, true, {folder});
}

void TwoProgramsStartedTogether(Tally& tally, std::mt19937&)
{
    Scene scene(false);
    const std::string folder = scene.Folder("app");
    Program& a = scene.Start(folder, "A", {kSameSecondClock});
    Program& b = scene.Start(folder, "B", {kSameSecondClock});
    EXPECT_TRUE(a.Ended());
    EXPECT_TRUE(b.Ended());
    Count(scene, tally, true, {folder});
}

void SecondKilled(Tally& tally, std::mt19937& r)
{
    Scene scene(false);
    const std::string folder = scene.Folder("app");
    Program& first = scene.Start(folder, "A", {"lines=3", "gate=" + scene.Gate("close")});
    ASSERT_TRUE(WaitLines(first, 3));
    Program& second = scene.Start(folder, "B", {"lines=40", "pace_us=20000"});
    ASSERT_TRUE(WaitLines(second, std::uniform_int_distribution<size_t>(1, 39)(r)));
    second.Kill();
    scene.Open("close");
    EXPECT_TRUE(first.Ended());
    Count(scene, tally, true, {folder});
}

void FirstKilled(Tally& tally, std::mt19937& r)
{
    Scene scene(false);
    const std::string folder = scene.Folder("app");
    Program& first = scene.Start(folder, "A", {"lines=40", "pace_us=20000"});
    ASSERT_TRUE(WaitLines(first, 1));
    Program& second = scene.Start(folder, "B", {"lines=10", "pace_us=20000"});
    ASSERT_TRUE(WaitLines(first, std::uniform_int_distribution<size_t>(2, 39)(r)));
    first.Kill();
    EXPECT_TRUE(second.Ended());
    Count(scene, tally, true, {folder});
}

void ClosingTogether(Tally& tally, bool besideRefuses)
{
    Scene scene(true);
    const std::string folder = scene.RefusingFolder("app", besideRefuses);
    const std::string gate = "gate=" + scene.Gate("close");
    Program& a = scene.Start(folder, "A", {gate});
    Program& b = scene.Start(folder, "B", {gate, "fsize=1"});
    ASSERT_TRUE(WaitLines(a, 5) && WaitLines(b, 5));
    scene.Open("close");
    EXPECT_TRUE(a.Ended());
    EXPECT_TRUE(b.Ended());
    Count(scene, tally, true, {});
}

void RecoveringWhileAppended(Tally& tally, bool otherFileSystem)
{
    Scene scene(otherFileSystem);
    const std::string appending = scene.RefusingFolder("appending", true);
    const std::string one = scene.Folder("one"), two = scene.Folder("two");
    // 2,000 closes of 10 lines each, every one into the data-folder spare.
    Program& appender = scene.Start(appending, "A", {"runs=2000", "lines=10"});
    // Two starts at a time, one in each of two program folders.
    for (int starts = 0; appender.ToldCount() < 20000 && starts < 2000; starts += 2) {
        Program& first = scene.Start(one, "one" + std::to_string(starts), {"lines=0"});
        Program& second = scene.Start(two, "two" + std::to_string(starts), {"lines=0"});
        EXPECT_TRUE(first.Ended());
        EXPECT_TRUE(second.Ended());
    }
    EXPECT_TRUE(appender.Ended());
    Count(scene, tally, false, {one});
}

// Starts killed at random moments of their recovery (the moment is what is random here, not a wait): a
// copy from the other file system interrupted anywhere is put right by the next start.
void KilledWhileRecovering(Tally& tally, std::mt19937& r)
{
    Scene scene(true);
    const std::string appending = scene.RefusingFolder("appending", true);
    const std::string one = scene.Folder("one");
    Program& appender = scene.Start(appending, "A", {"runs=1000", "lines=10", "pace_us=200"});
    for (int starts = 0; appender.ToldCount() < 10000 && starts < 2000; ++starts) {
        Program& start = scene.Start(one, "one" + std::to_string(starts), {"lines=0"});
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(r)));
        start.Kill();
    }
    EXPECT_TRUE(appender.Ended());
    Count(scene, tally, false, {one});
}

// One row of the table: a case and how often it is played. Each row is a test of its own, so the rows
// run side by side.
struct Row {
    const char* name;
    const char* what;
    int plays;
    void (*play)(Tally&, std::mt19937&);
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.what; }

const Row kRows[] = {
    {"TwoRunsInTheSameSecond", "two runs in the same second", 5, TwoRunsInTheSameSecond},
    {"TwoProgramsStartedTogether", "two programs started together", 20, TwoProgramsStartedTogether},
    {"SecondKilled", "the second program killed at a random moment", 10, SecondKilled},
    {"FirstKilled", "the first program killed at a random moment", 10, FirstKilled},
    {"ClosingOntoTheSpareBesideLog", "two programs closing together onto the spare beside Log, one out of disk space",
     50, [](Tally& tally, std::mt19937&) { ClosingTogether(tally, false); }},
    {"ClosingOntoTheDataFolderSpare", "two programs closing together onto the data-folder spare, one out of disk space",
     50, [](Tally& tally, std::mt19937&) { ClosingTogether(tally, true); }},
    {"RecoveringOnTheSameFileSystem",
     "starts recovering the data-folder spare on the same file system while it is appended to", 3,
     [](Tally& tally, std::mt19937&) { RecoveringWhileAppended(tally, false); }},
    {"RecoveringFromTmpfs", "starts recovering the data-folder spare on tmpfs while it is appended to", 5,
     [](Tally& tally, std::mt19937&) { RecoveringWhileAppended(tally, true); }},
    {"KilledWhileRecoveringFromTmpfs",
     "starts killed at random moments while recovering the data-folder spare on tmpfs", 3, KilledWhileRecovering},
};

class PresenceLogProcesses : public testing::TestWithParam<Row> {};

TEST_P(PresenceLogProcesses, EveryLineIsKeptOnceAndTheUserIsToldOnlyWhatIsTrue)
{
    const Row& row = GetParam();
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << row.what << ", seed " << seed);
    std::mt19937 random(seed);
    Tally tally;
    for (int i = 0; i < row.plays; ++i)
        row.play(tally, random);
    std::printf("%-100s %6s %7s %8s %6s %8s %7s\n", "case", "plays", "faulty", "told", "lost", "doubled", "untrue");
    std::printf("%-100s %6d %7d %8zu %6zu %8zu %7zu\n", row.what, tally.plays, tally.faultyPlays, tally.told,
                tally.lost, tally.doubled, tally.untrue);
    EXPECT_EQ(tally.faultyPlays, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, PresenceLogProcesses, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace presence_log_processes
