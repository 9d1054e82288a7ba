#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "native_path.h"
#include "presence_files.h"
#include "presence_log.h"
#include "temp_dir.h"
#include "utf16.h"
#include "working_folder.h"

namespace {

constexpr time_t kStart = 1714554000;  // 2024-05-01 09:00:00 UTC

StabilizedFace Face(int32_t trackingId, int32_t status, int32_t userId)
{
    return {trackingId, 100, 100, 80, 0, 0, 0, 0, userId, status};
}

std::string LogLines(const std::wstring& text) { return win::EncodeUtf16Le(text); }

class PresenceLog : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        // Lines nothing in the program folder takes go to the user's data folder: the test's own.
        setenv("XDG_DATA_HOME", (folder.path() + "/data").c_str(), 1);
    }
    std::vector<std::string> LogFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path() + "/Log"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    WorkingFolder folder;
    time_t now = kStart;
    CPresenceLog log{[this] { return now; }};
    const std::vector<RegisteredUser> users = {{0, L"Ann, B", 1}, {1, L"=SUM(A1)", 1}, {2, L"Carl", 1}};
};

TEST(CsvName, QuotesSeparatorsAndDisarmsFormulas)
{
    const struct {
        std::wstring name, field;
    } cases[] = {
        {L"山田 太郎", L"山田 太郎"},
        {L"", L""},
        {L"Ann, B", L"\"Ann, B\""},
        {L"say \"hi\"", L"\"say \"\"hi\"\"\""},
        {L"two\r\nlines", L"\"two\r\nlines\""},
        {L"=1+2", L"'=1+2"},
        {L"+81", L"'+81"},
        {L"-x", L"'-x"},
        {L"@me", L"'@me"},
        {L"=a,b", L"\"'=a,b\""},
        {L"a=b", L"a=b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvName(c.name), c.field);
}

TEST_F(PresenceLog, ArrivalsAndDeparturesAreKeptUnderTheRunsTimes)
{
    ASSERT_TRUE(log.Start());
    EXPECT_EQ(log.UpdatePresence({Face(7, 1, 0), Face(3, 1, 1), Face(5, 0, 2)}, users, kStart + 1), 0);
    EXPECT_EQ(log.OpenRecords().size(), 2u);
    // 7 is seen without a settled recognition and 9 is an unregistered person: both stay open.
    EXPECT_EQ(log.UpdatePresence({Face(3, 2, 1), Face(7, 0, -1), Face(9, 1, -1)}, users, kStart + 2), 0);
    EXPECT_FALSE(folder.Exists("Log/TmpLog.csv"));
    // 7 and 3 leave in one frame: the lower id is written first.
    EXPECT_EQ(log.UpdatePresence({Face(9, 3, -1)}, users, kStart + 4), 0);
    EXPECT_EQ(folder.Bytes("Log/TmpLog.csv"), LogLines(L"3,20240501090001,20240501090004,1,'=SUM(A1)\r\n"
                                                       L"7,20240501090001,20240501090004,0,\"Ann, B\"\r\n"));
    now = kStart + 8 * 3600 + 30 * 60 + 5;
    EXPECT_EQ(log.Finish(), 0);
    EXPECT_EQ(log.KeptLogName(), L"AM_20240501090000_20240501173005.csv");
    EXPECT_EQ(LogFiles(), std::vector<std::string>{"AM_20240501090000_20240501173005.csv"});
    EXPECT_EQ(folder.Bytes("Log/AM_20240501090000_20240501173005.csv"),
              LogLines(L"3,20240501090001,20240501090004,1,'=SUM(A1)\r\n"
                       L"7,20240501090001,20240501090004,0,\"Ann, B\"\r\n"
                       L"9,20240501090002,20240501173005,-1,\r\n"));
}

TEST_F(PresenceLog, ARunWithNobodyRecognisedLeavesNoFile)
{
    ASSERT_TRUE(log.Start());
    log.UpdatePresence({Face(1, 0, -1), Face(2, 3, 0)}, users, kStart + 1);
    log.UpdatePresence({}, users, kStart + 2);
    EXPECT_EQ(log.Finish(), 0);
    EXPECT_TRUE(LogFiles().empty());
    EXPECT_TRUE(log.KeptLogName().empty());
}

TEST_F(PresenceLog, ALeftoverRunningLogIsKeptUnderARecoveredName)
{
    const std::string leftover = LogLines(L"4,20240430120000,20240430120500,2,Carl\r\n");
    folder.Write("Log/TmpLog.csv", leftover);
    const utimbuf times{kStart - 3600, kStart - 3600};
    ASSERT_EQ(utime((folder.path() + "/Log/TmpLog.csv").c_str(), &times), 0);
    folder.Write("Log/AM_20240501080000_recovered.csv", "older");

    ASSERT_TRUE(log.Start());
    EXPECT_FALSE(folder.Exists("Log/TmpLog.csv"));
    EXPECT_EQ(folder.Bytes("Log/AM_20240501080000_recovered.csv"), "older");
    EXPECT_EQ(folder.Bytes("Log/AM_20240501080000_recovered_2.csv"), leftover);
}

TEST_F(PresenceLog, MonitoringStartsOnce)
{
    ASSERT_TRUE(log.Start());
    log.UpdatePresence({Face(1, 1, 2)}, users, kStart + 1);
    log.UpdatePresence({Face(2, 1, 2)}, users, kStart + 2);
    ASSERT_TRUE(folder.Exists("Log/TmpLog.csv"));
    EXPECT_FALSE(log.Start());
    EXPECT_TRUE(folder.Exists("Log/TmpLog.csv"));
    EXPECT_EQ(log.OpenRecords().size(), 1u);
}

// The running log replaced by a folder cannot be appended to, even for root.
TEST_F(PresenceLog, LinesAnUnwritableFolderRefusedAreWrittenLater)
{
    for (bool writableBeforeFinish : {false, true}) {
        SCOPED_TRACE(writableBeforeFinish);
        WorkingFolder own;
        CPresenceLog run([this] { return now; });
        now = kStart;
        ASSERT_TRUE(run.Start());
        run.UpdatePresence({Face(4, 1, 2)}, users, kStart + 1);
        std::filesystem::create_directory(own.path() + "/Log/TmpLog.csv");
        EXPECT_EQ(run.UpdatePresence({Face(5, 1, 0)}, users, kStart + 2), -1);
        EXPECT_EQ(run.UpdatePresence({Face(5, 1, 0)}, users, kStart + 3), -1);
        std::filesystem::remove(own.path() + "/Log/TmpLog.csv");
        if (!writableBeforeFinish) {
            EXPECT_EQ(run.UpdatePresence({Face(5, 1, 0)}, users, kStart + 4), 0);
        }
        now = kStart + 10;
        EXPECT_EQ(run.Finish(), 0);
        EXPECT_EQ(own.Bytes("Log/AM_20240501090000_20240501090010.csv"),
                  LogLines(L"4,20240501090001,20240501090002,2,Carl\r\n"
                           L"5,20240501090002,20240501090010,0,\"Ann, B\"\r\n"));
    }
}

// With the running log and both spare files unwritable, departures keep coming: what is kept for later
// stays bounded, the lines past the bound are counted, and the file is tried at most once per retry
// interval.
TEST_F(PresenceLog, AnUnwritableLogKeepsABoundedNumberOfLinesAndRetriesRarely)
{
    ASSERT_TRUE(log.Start());
    std::filesystem::create_directory(folder.path() + "/Log/TmpLog.csv");
    std::filesystem::create_directory(folder.path() + "/UnwrittenLog.csv");
    folder.Write("data", "");
    setenv("XDG_DATA_HOME", (folder.path() + "/data").c_str(), 1);
    const size_t departures = 50000;
    for (size_t i = 0; i < departures; ++i) {
        const int32_t id = int32_t(i);
        log.UpdatePresence({Face(id, 1, 0)}, users, kStart);
        ASSERT_EQ(log.UpdatePresence({}, users, kStart), -1);
        ASSERT_LE(log.UnwrittenLines(), CPresenceLog::kMaxUnwritten);
    }
    EXPECT_EQ(log.UnwrittenLines(), CPresenceLog::kMaxUnwritten);
    EXPECT_EQ(log.DroppedLines(), departures - CPresenceLog::kMaxUnwritten);
    // Writable again: the kept lines go out at the first frame after the retry interval.
    std::filesystem::remove(folder.path() + "/Log/TmpLog.csv");
    EXPECT_EQ(log.UpdatePresence({}, users, kStart), -1);
    EXPECT_EQ(log.UpdatePresence({}, users, kStart + log.retryInterval), 0);
    EXPECT_EQ(log.UnwrittenLines(), 0u);
    const std::string written = folder.Bytes("Log/TmpLog.csv");
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), long(CPresenceLog::kMaxUnwritten));
}

// What the running log still refuses at the close goes to the first place that takes it, named with its
// absolute path (the monitoring dialog's test sees the next start move it into the Log folder).
TEST_F(PresenceLog, LinesTheLogStillRefusesAtTheCloseAreKeptWhereTheyCanBe)
{
    enum Place { kBeside, kDataFolder, kNowhere };
    const struct {
        const char* what;
        bool removeWorkingFolder;
        bool dataFolderRefuses;
        Place place;
    } cases[] = {
        {"the Log folder refuses", false, false, kBeside},
        {"the working folder is gone", true, false, kDataFolder},
        {"nothing takes them", true, true, kNowhere},
    };
    const std::string refused = LogLines(L"5,20240501090003,20240501090004,0,\"Ann, B\"\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WorkingFolder own;
        suite::TempDir data;
        const std::string root = std::filesystem::current_path().string();
        setenv("XDG_DATA_HOME", (data.path() + (c.dataFolderRefuses ? "/file" : "")).c_str(), 1);
        std::ofstream(data.file("file")).put('x');
        CPresenceLog run([this] { return now; });
        now = kStart;
        ASSERT_TRUE(run.Start());
        run.UpdatePresence({Face(4, 1, 2)}, users, kStart + 1);
        ASSERT_EQ(run.UpdatePresence({}, users, kStart + 2), 0);
        // A file where the Log folder was: nothing can be written in it, even by root.
        std::filesystem::rename(root + "/Log", root + "/Log.away");
        own.Write("Log", "");
        if (c.removeWorkingFolder)
            std::filesystem::remove_all(root);
        run.UpdatePresence({Face(5, 1, 0)}, users, kStart + 3);
        EXPECT_EQ(run.UpdatePresence({}, users, kStart + 4), -1);
        EXPECT_TRUE(run.Refusing());
        now = kStart + 10;
        EXPECT_EQ(run.Finish(), -1);
        EXPECT_EQ(run.OpenedLogPath(), win::WidePath(root + "/Log/TmpLog.csv"));
        if (c.place == kNowhere) {
            EXPECT_TRUE(run.SparePlaces().empty());
            EXPECT_EQ(run.LostLines(), 1u);
            continue;
        }
        const std::string spare =
            c.place == kBeside ? root + "/UnwrittenLog.csv" : data.file("Seelar/UnwrittenLog.csv");
        EXPECT_EQ(run.SparePlaces(), std::vector<std::wstring>{win::WidePath(spare)});
        EXPECT_EQ(run.SpareLines(), 1u);
        EXPECT_EQ(run.LostLines(), 0u);
        std::ifstream kept(spare, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), refused);
    }
}

// A run beside another program writes a file of its own; when that file and every spare refuse, the
// lines lost are told with the file that refused them, not the other program's running log.
TEST_F(PresenceLog, LinesLostBesideAnotherProgramAreToldWithItsOwnFile)
{
    const std::string root = std::filesystem::current_path().string();
    std::filesystem::create_directory(root + "/Log");
    CFolderLock other;
    ASSERT_EQ(other.TryTake(win::WidePath(root + "/Log")), CFolderLock::kTaken);
    suite::TempDir data;
    std::ofstream(data.file("file")).put('x');
    setenv("XDG_DATA_HOME", data.file("file").c_str(), 1);  // a data folder nothing can be made in
    ASSERT_TRUE(log.Start());
    log.UpdatePresence({Face(4, 1, 2)}, users, kStart + 1);
    ASSERT_EQ(log.UpdatePresence({}, users, kStart + 2), 0);
    const std::wstring own = log.WritingPath();
    EXPECT_NE(own, log.OpenedLogPath());
    std::filesystem::remove_all(root);  // the own file, the Log folder and the spare's place gone
    log.UpdatePresence({Face(5, 1, 0)}, users, kStart + 3);
    EXPECT_EQ(log.UpdatePresence({}, users, kStart + 4), -1);
    now = kStart + 10;
    EXPECT_EQ(log.Finish(), -1);
    EXPECT_EQ(log.LostLines(), 1u);
    EXPECT_EQ(log.WritingPath(), own);
}

// Past what is kept in memory, the next line moves the waiting lines to the spare file at once, so a
// long refusal loses nothing while a spare file takes lines.
TEST_F(PresenceLog, LinesPastWhatIsKeptInMemoryGoToTheSpareFile)
{
    ASSERT_TRUE(log.Start());
    std::filesystem::create_directory(folder.path() + "/Log/TmpLog.csv");
    for (size_t i = 0; i <= CPresenceLog::kMaxUnwritten; ++i) {
        log.UpdatePresence({Face(int32_t(i), 1, 0)}, users, kStart);
        log.UpdatePresence({}, users, kStart);
    }
    EXPECT_EQ(log.UnwrittenLines(), 1u);
    EXPECT_EQ(log.SpareLines(), CPresenceLog::kMaxUnwritten);
    EXPECT_EQ(log.DroppedLines(), 0u);
    const std::string kept = folder.Bytes("UnwrittenLog.csv");
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), long(CPresenceLog::kMaxUnwritten));
}

}  // namespace
