#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <memory>
#include <vector>

#include "native_path.h"
#include "process.h"
#include "profile.h"
#include "shared_memory.h"
#include "temp_dir.h"

using namespace win;

namespace {

std::wstring Child(const std::wstring& args) { return WidePath(TEST_CHILD) + L" " + args; }

}  // namespace

TEST(ProcessTest, SplitsCommandLines)
{
    struct Case {
        std::wstring line;
        std::vector<std::wstring> args;
    };
    const Case cases[] = {
        {L"a.exe -1", {L"a.exe", L"-1"}},
        {L"  a.exe   x  ", {L"a.exe", L"x"}},
        {L"\"C:\\Program Files\\a.exe\" \"two words\" x", {L"C:\\Program Files\\a.exe", L"two words", L"x"}},
        {L"a \"\" b", {L"a", L"", L"b"}},
        {L"a \\\"q\\\" c:\\dir\\", {L"a", L"\"q\"", L"c:\\dir\\"}},
        {L"a \\\\\"x y\"", {L"a", L"\\x y"}},
        {L"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << std::string(c.line.begin(), c.line.end());
}

TEST(ProcessTest, PassesArgumentsWithoutAShell)
{
    suite::TempDir dir;
    std::string out = dir.file("args.txt");
    auto p = StartedProcess::Start(Child(L"args " + WidePath(out) + L" \"two words\" $HOME ;ls 日本"));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->WaitForExit(10000));
    std::ifstream in(out);
    std::string a, b, c, d;
    std::getline(in, a), std::getline(in, b), std::getline(in, c), std::getline(in, d);
    EXPECT_EQ(a, "two words");
    EXPECT_EQ(b, "$HOME");
    EXPECT_EQ(c, ";ls");
    EXPECT_EQ(d, "日本");
}

TEST(ProcessTest, InputIdleReportedByTheProgram)
{
    auto p = StartedProcess::Start(Child(L"idle"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->WaitForInputIdle(10000), StartedProcess::kIdle);
    EXPECT_EQ(p->WaitForInputIdle(0), StartedProcess::kIdle);
    EXPECT_FALSE(p->WaitForExit(0));
    kill(p->pid(), SIGKILL);
    EXPECT_TRUE(p->WaitForExit(10000));
}

TEST(ProcessTest, InputIdleFailsWhenTheProgramEndsAndTimesOutWhenSilent)
{
    auto ended = StartedProcess::Start(Child(L"exit"));
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->WaitForInputIdle(10000), StartedProcess::kFailed);
    EXPECT_TRUE(ended->WaitForExit(-1));

    auto silent = StartedProcess::Start(Child(L"quiet"));
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->WaitForInputIdle(50), StartedProcess::kTimeout);
    kill(silent->pid(), SIGKILL);
    EXPECT_EQ(silent->WaitForInputIdle(10000), StartedProcess::kFailed);
    EXPECT_TRUE(silent->WaitForExit(10000));
}

TEST(ProcessTest, MissingProgramIsNotStarted)
{
    EXPECT_EQ(StartedProcess::Start(L"no-such-program -1"), nullptr);
    EXPECT_EQ(StartedProcess::Start(L"   "), nullptr);
    EXPECT_EQ(StartedProcess::Start(L"ls"), nullptr);  // no search path
}

// Profile writers in several processes at once keep each other's keys.
TEST(ProcessTest, ProfileWritersInManyProcesses)
{
    suite::TempDir dir;
    std::wstring file = WidePath(dir.file("shared.ini"));
    std::vector<std::unique_ptr<StartedProcess>> writers;
    for (const wchar_t* name : {L"a", L"b", L"c"})
        writers.push_back(StartedProcess::Start(Child(L"ini " + file + L" " + name + L" 30")));
    for (auto& w : writers) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->WaitForExit(60000));
    }
    for (const wchar_t* name : {L"a", L"b", L"c"})
        for (int i = 0; i < 30; ++i) {
            wchar_t value[8];
            std::wstring key = name + std::to_wstring(i);
            GetPrivateProfileString(L"S", key.c_str(), L"missing", value, 8, file.c_str());
            EXPECT_EQ(std::wstring(value), L"v") << std::string(key.begin(), key.end());
        }
}

TEST(ProcessTest, StoppedCreatorLeavesNoBlock)
{
    const std::string name = "TEST_STOP_" + std::to_string(getpid());
    for (int signal : {SIGTERM, SIGINT}) {
        auto p = StartedProcess::Start(Child(L"block " + WidePath(name)));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->WaitForInputIdle(10000), StartedProcess::kIdle);
        auto reader = SharedMemory::Open(name, 280);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->data()[4], 'T');
        EXPECT_FALSE(p->HasEnded(0));
        kill(p->pid(), signal);
        EXPECT_TRUE(p->HasEnded(-1));
        EXPECT_TRUE(p->HasEnded(0));  // still there for the one that reaps
        EXPECT_TRUE(p->WaitForExit(-1));
        EXPECT_EQ(reader->data()[4], 0);
        EXPECT_EQ(SharedMemory::Open(name), nullptr);
    }
}
