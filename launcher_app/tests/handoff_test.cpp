// The hand-off block and one launch's workers with a real block, a real started program (the test
// child) and real signals: what the program sees, the launcher hidden and shown, a crash, a program that
// never gets ready, the token areas zeroed afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "child_process.h"
#include "handoff_block.h"
#include "launch_workers.h"
#include "native_path.h"
#include "other_user.h"
#include "shared_memory.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Copies the whole block, handoff::kSize bytes, into a string for comparison.
std::string Block(const uint8_t* b) { return std::string(reinterpret_cast<const char*>(b), handoff::kSize); }

// Reads a 4-byte integer at any byte offset in native order; memcpy avoids any alignment need.
int32_t IntAt(const uint8_t* b, size_t at)
{
    int32_t v;
    std::memcpy(&v, b + at, 4);
    return v;
}

TEST(HandoffBlock, LayoutAndRefusals)
{
    // The 0xEE fill shows any byte Write did not set; the check below finds none left.
    std::vector<uint8_t> block(handoff::kSize, 0xEE);
    ASSERT_TRUE(handoff::Write(block.data(), {L"tok\u30C8", 3600, L"CAMERA0UID0000000001", 800, 600}));
    EXPECT_EQ(IntAt(block.data(), 0), 6);  // "tok" and one double-byte letter of the code page, and the zero
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&block[4]), 6), std::string("tok\x83\x67", 6));
    // The offsets read here give the layout: token count at 0 and its text from 4 to 132, lifetime
    // at 132, camera count at 136 and its text from 140 to 268, width at 268, height at 272,
    // running byte at 276.
    EXPECT_EQ(IntAt(block.data(), 132), 3600);
    // 21 is the 20 letters plus the terminating zero.
    EXPECT_EQ(IntAt(block.data(), 136), 21);
    EXPECT_STREQ(reinterpret_cast<char*>(&block[140]), "CAMERA0UID0000000001");
    EXPECT_EQ(IntAt(block.data(), 268), 800);
    EXPECT_EQ(IntAt(block.data(), 272), 600);
    EXPECT_EQ(block[276], 1);
    EXPECT_EQ(std::count(block.begin(), block.end(), 0xEE), 0);

    // Limits count bytes, not letters: 127 bytes plus the zero fit in 128. So 63 two-byte letters
    // and one more give 127 bytes and pass, while one letter further gives 128 and fails. Control
    // characters, embedded zeros and letters outside the code page are refused.
    const struct {
        std::wstring token, cameraId;
        bool written;
    } cases[] = {
        {std::wstring(127, L'T'), std::wstring(127, L'C'), true},
        {std::wstring(128, L'T'), L"CAM", false},
        {L"tok", std::wstring(128, L'C'), false},
        {std::wstring(63, L'\u30C8') + L"T", L"CAM", true},    // 64 letters, 127 bytes
        {std::wstring(63, L'\u30C8') + L"TT", L"CAM", false},  // 65 letters, 128 bytes
        {L"tok\u00E9", L"CAM", false},                         // no such letter in the code page: never "?"
        {L"tok", L"CAM\u20AC", false},
        {L"tok", std::wstring(L"QLXA\0EVIL", 9), false},  // the program would read "QLXA"
        {L"tok", L"CAM\r\nX", false},
        {L"tok", L"CAM\x7F", false},
        {L"tok", L"CAM\u0085", false},
        {L"tok\x1B[2J", L"CAM", false},
        {std::wstring(L"tok\0", 4), L"CAM", false},
    };
    for (const auto& c : cases) {
        std::fill(block.begin(), block.end(), 0xEE);
        EXPECT_EQ(handoff::Write(block.data(), {c.token, 1, c.cameraId, 2, 3}), c.written) << c.token.size();
        if (!c.written) {
            // A refused write leaves the whole block zeroed, with no fill byte and no partial
            // text.
            EXPECT_EQ(Block(block.data()), std::string(handoff::kSize, '\0'));
        }
    }

    ASSERT_TRUE(handoff::Write(block.data(), {L"tok", 3600, L"CAM", 800, 600}));
    // ClearAfterRun zeroes both counts and texts and the running byte. It keeps the lifetime and
    // the size.
    handoff::ClearAfterRun(block.data());
    EXPECT_EQ(Block(block.data()).substr(0, 132), std::string(132, '\0'));
    EXPECT_EQ(IntAt(block.data(), 132), 3600);
    EXPECT_EQ(Block(block.data()).substr(136, 132), std::string(132, '\0'));
    EXPECT_EQ(IntAt(block.data(), 268), 800);
    EXPECT_EQ(block[276], 0);
}

// A launch as the main dialog runs it: block written, the child started and waited for, the workers.
class Launch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A block name of its own for each process, so test processes running at once don't share
        // a block.
        setenv("SUITE_HANDOFF_BLOCK", ("TEST_HANDOFF_" + std::to_string(getpid())).c_str(), 1);
        shm_ = win::SharedMemory::Create(handoff::BlockName(), handoff::kSize);
        ASSERT_NE(shm_, nullptr);
        ASSERT_TRUE(handoff::Write(shm_->data(), {L"token-abc", 3600, L"CAMERA0UID0000000001", 640, 480}));
        // The exact bytes the started child should report having seen.
        written_ = Block(shm_->data());
    }
    void TearDown() override { unsetenv("SUITE_HANDOFF_BLOCK"); }

    std::shared_ptr<win::StartedProcess> Start(const std::string& mode)
    {
        // The child writes what it read from the block to out(). Waiting up to 30 s for that file
        // to appear means the child has read the block.
        std::shared_ptr<win::StartedProcess> p =
            win::StartedProcess::Start(win::WidePath(TEST_CHILD) + L" " + win::WidePath(mode + " " + out()));
        if (p) {
            EXPECT_TRUE(suite::WaitFor([&] { return std::filesystem::exists(out()); }, 30s));
        }
        return p;
    }
    std::unique_ptr<CLaunchWorkers> Workers(std::shared_ptr<win::StartedProcess> p)
    {
        // The hooks record each show or hide call and the end of the watcher and of the program.
        return std::make_unique<CLaunchWorkers>(p, shm_->data(),
                                                CLaunchWorkers::Hooks{[this](bool show) { shown_.push_back(show); },
                                                                      [this] { watchEnded_ = true; },
                                                                      [this] { programEnded_ = true; }});
    }
    std::string Seen()
    {
        std::ifstream in(out(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string out() const { return dir_.file("seen"); }

    suite::TempDir dir_;
    std::unique_ptr<win::SharedMemory> shm_;
    std::string written_;
    std::vector<bool> shown_;  // written by the watcher, read after it has been seen to end
    // Atomic because worker threads set them while the test thread polls them.
    std::atomic<bool> watchEnded_{false}, programEnded_{false};
};

TEST_F(Launch, ProgramSeesTheBlockAndTheLauncherHidesUntilItIsDone)
{
    for (const char* mode : {"ready", "crash"}) {
        ASSERT_TRUE(handoff::Write(shm_->data(), {L"token-abc", 3600, L"CAMERA0UID0000000001", 640, 480}));
        std::filesystem::remove(out());
        // Each mode starts from the same block and fresh records.
        watchEnded_ = programEnded_ = false;
        shown_.clear();
        auto p = Start(mode);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->WaitForInputIdle(30000), win::StartedProcess::kIdle);
        EXPECT_EQ(Seen(), written_);
        auto workers = Workers(p);
        workers->StartWatcher();
        workers->Go();
        kill(p->pid(), SIGUSR1);  // "ready" clears the running byte, "crash" dies without
        ASSERT_TRUE(suite::WaitFor([&] { return watchEnded_.load(); }, 30s)) << mode;
        // Hidden when the watcher starts, then shown again when the watch ends.
        EXPECT_EQ(shown_, (std::vector<bool>{false, true}));
        // The token areas are zeroed after a crash as well as after a normal ready.
        EXPECT_EQ(Block(shm_->data()).substr(0, 132), std::string(132, '\0')) << mode;
        EXPECT_EQ(Block(shm_->data()).substr(136, 132), std::string(132, '\0')) << mode;
        workers->StartWaiter(true);
        workers->Go();
        // SIGUSR2 makes the child exit, which the waiter reports through the programEnded_ hook
        // and then reaps.
        kill(p->pid(), SIGUSR2);
        ASSERT_TRUE(suite::WaitFor([&] { return programEnded_.load(); }, 30s)) << mode;
        EXPECT_TRUE(workers->Reaped());
    }
}

// Another user's empty file of mode 0666 at the block's name in the machine's shared-memory folder, where
// every user can make names: the launch goes on, and the program reads the block.
TEST_F(Launch, FileAnotherUserPlantedDoesNotStopTheLaunch)
{
    // The test's own block is dropped so the other user's file can take the name.
    shm_.reset();
    const std::string planted = "/dev/shm/" + handoff::BlockName() + "." + std::to_string(getuid());
    const int made = suite::AsOtherUser([&] {
        // umask(0) makes the planted file really get mode 0666.
        umask(0);
        return open(planted.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666) >= 0 ? 0 : 1;
    });
    // A negative result means the test could not act as another user.
    if (made < 0)
        GTEST_SKIP() << "the test cannot act as another user here";
    // Unlinks the planted file when the test ends, even if an assertion stops it early.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removed(
        &planted, [](const std::string* path) { unlink(path->c_str()); });
    ASSERT_EQ(made, 0);
    shm_ = win::SharedMemory::Create(handoff::BlockName(), handoff::kSize);
    ASSERT_NE(shm_, nullptr);
    ASSERT_TRUE(handoff::Write(shm_->data(), {L"token-abc", 3600, L"CAMERA0UID0000000001", 640, 480}));
    auto p = Start("ready");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Seen(), written_);
    kill(p->pid(), SIGUSR2);
    EXPECT_TRUE(p->WaitForExit(-1));
}

TEST_F(Launch, NeverReadyProgramIsReapedWhenItEnds)
{
    auto p = Start("never");
    ASSERT_NE(p, nullptr);
    // The "never" child never becomes ready, so the 50 ms wait times out.
    EXPECT_EQ(p->WaitForInputIdle(50), win::StartedProcess::kTimeout);
    handoff::ClearAfterRun(shm_->data());
    auto workers = Workers(p);
    // Started with false, the waiter reaps the program without calling the program-ended hook, as
    // the check below shows.
    workers->StartWaiter(false);
    EXPECT_FALSE(workers->Reaped());
    const pid_t pid = p->pid();
    kill(pid, SIGUSR2);
    ASSERT_TRUE(suite::WaitFor([&] { return workers->Reaped(); }, 30s));
    EXPECT_FALSE(programEnded_);
    // kill with signal 0 fails once the process has been reaped.
    EXPECT_NE(kill(pid, 0), 0);  // gone, not a zombie
}

TEST_F(Launch, WorkersToldToQuitEndWithoutTheirSignals)
{
    auto p = Start("never");
    ASSERT_NE(p, nullptr);
    auto workers = Workers(p);
    workers->StartWatcher();
    workers->StartWaiter(true);
    // Quit comes before any signal, so no show hook runs and nothing is reaped; the child is then
    // ended and waited for directly.
    workers->Quit();
    EXPECT_TRUE(shown_.empty());
    EXPECT_FALSE(workers->Reaped());
    kill(p->pid(), SIGUSR2);
    EXPECT_TRUE(p->WaitForExit(-1));
}

}  // namespace
