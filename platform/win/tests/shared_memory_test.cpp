#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "other_user.h"
#include "shared_memory.h"
#include "temp_dir.h"

using namespace win;

namespace {

std::string UniqueName() { return "TEST_SHM_" + std::to_string(getpid()); }

}  // namespace

TEST(SharedMemoryTest, CreatorAndReaderShareTheBlock)
{
    auto creator = SharedMemory::Create(UniqueName(), 280);
    ASSERT_NE(creator, nullptr);
    EXPECT_EQ(creator->size(), 280u);
    EXPECT_EQ(creator->data()[279], 0);
    creator->data()[276] = 1;

    auto reader = SharedMemory::Open(UniqueName());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->size(), 280u);
    EXPECT_EQ(reader->data()[276], 1);
    reader->data()[276] = 0;
    EXPECT_EQ(creator->data()[276], 0);

    // Only the owner may open it.
    int fd = open(SharedMemory::PathOf(UniqueName()).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    close(fd);

    // The creator removes the name; a reader keeps its mapping.
    creator.reset();
    EXPECT_EQ(SharedMemory::Open(UniqueName()), nullptr);
    reader->data()[0] = 5;
    EXPECT_EQ(reader->data()[0], 5);
}

TEST(SharedMemoryTest, RefusesBadNamesAndMissingBlocks)
{
    EXPECT_EQ(SharedMemory::Create("../x", 10), nullptr);
    EXPECT_EQ(SharedMemory::Create("a/b", 10), nullptr);
    EXPECT_EQ(SharedMemory::Create("", 10), nullptr);
    EXPECT_EQ(SharedMemory::PathOf("../x"), "");
    EXPECT_EQ(SharedMemory::Create(UniqueName(), 0), nullptr);
    EXPECT_EQ(SharedMemory::Open(UniqueName() + "_none"), nullptr);
}

TEST(SharedMemoryTest, OneCreatorAtATime)
{
    auto first = SharedMemory::Create(UniqueName(), 280);
    ASSERT_NE(first, nullptr);
    first->data()[4] = 'T';
    EXPECT_EQ(SharedMemory::Create(UniqueName(), 280), nullptr);  // a live block is not taken over
    EXPECT_EQ(first->data()[4], 'T');
    auto reader = SharedMemory::Open(UniqueName(), 280);
    ASSERT_NE(reader, nullptr);
    first.reset();
    EXPECT_EQ(reader->data()[4], 0);  // zeroed before its name went
    EXPECT_NE(SharedMemory::Create(UniqueName(), 280), nullptr);
}

TEST(SharedMemoryTest, ReaderChecksModeAndSize)
{
    auto creator = SharedMemory::Create(UniqueName(), 280);
    ASSERT_NE(creator, nullptr);
    EXPECT_EQ(SharedMemory::Open(UniqueName(), 279), nullptr);
    EXPECT_NE(SharedMemory::Open(UniqueName(), 280), nullptr);
    int fd = open(SharedMemory::PathOf(UniqueName()).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, 0644), 0);
    close(fd);
    EXPECT_EQ(SharedMemory::Open(UniqueName(), 280), nullptr);
}

// Where the blocks live: a folder only the user can make names in. The runtime folder when it is the
// user's and private, else a folder of the user's own in the home folder, made private; nowhere when that
// one is not private either. Another user can neither make a name there nor open a block.
TEST(SharedMemoryTest, BlocksLiveWhereOnlyTheirUserCanMakeNames)
{
    struct Environment {
        std::optional<std::string> runtime, home;
        Environment() : runtime(Get("XDG_RUNTIME_DIR")), home(Get("HOME")) {}
        ~Environment()
        {
            Set("XDG_RUNTIME_DIR", runtime);
            Set("HOME", home);
        }
        static std::optional<std::string> Get(const char* name)
        {
            const char* value = getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        }
        static void Set(const char* name, const std::optional<std::string>& value)
        {
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
        }
    } saved;
    namespace fs = std::filesystem;
    suite::TempDir dir;
    // Another user may pass through the test's folders: what stops it is the block's folder itself.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::replace);
    fs::create_directory(dir.file("run"));
    fs::permissions(dir.file("run"), fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory(dir.file("open-run"));
    fs::permissions(dir.file("open-run"),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    fs::perm_options::replace);
    fs::create_directory_symlink(dir.file("run"), dir.file("linked-run"));
    for (const char* home : {"home", "open-home"}) {
        fs::create_directory(dir.file(home));
        fs::permissions(dir.file(home), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::replace);
    }
    fs::create_directory(dir.file("open-home/.tavik-pelano"));
    fs::permissions(dir.file("open-home/.tavik-pelano"), fs::perms::all, fs::perm_options::replace);
    fs::create_directory(dir.file("other-run"), dir.file("run"));
    const bool otherUser = chown(dir.file("other-run").c_str(), suite::OtherUserId(), suite::OtherUserId()) == 0;

    const std::string own = dir.file("home/.tavik-pelano");
    const struct {
        const char* what;
        std::optional<std::string> runtime;
        std::string home, folder;  // folder "": no block can be made
    } cases[] = {
        {"runtime folder", dir.file("run"), dir.file("home"), dir.file("run")},
        {"no runtime folder", std::nullopt, dir.file("home"), own},
        {"runtime folder others can read", dir.file("open-run"), dir.file("home"), own},
        {"runtime folder through a link", dir.file("linked-run"), dir.file("home"), own},
        {"relative runtime folder", std::string("run"), dir.file("home"), own},
        {"runtime folder of another user", otherUser ? dir.file("other-run") : dir.file("open-run"), dir.file("home"),
         own},
        {"own folder others can write to", std::nullopt, dir.file("open-home"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Environment::Set("XDG_RUNTIME_DIR", c.runtime);
        Environment::Set("HOME", c.home);
        const std::string path = SharedMemory::PathOf(UniqueName());
        auto block = SharedMemory::Create(UniqueName(), 280);
        if (c.folder.empty()) {
            EXPECT_EQ(path, "");
            EXPECT_EQ(block, nullptr);
            continue;
        }
        EXPECT_EQ(path, c.folder + "/" + UniqueName());
        ASSERT_NE(block, nullptr);
        struct stat folder, file;
        ASSERT_EQ(lstat(c.folder.c_str(), &folder), 0);
        EXPECT_TRUE(S_ISDIR(folder.st_mode));
        EXPECT_EQ(folder.st_uid, getuid());
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        ASSERT_EQ(lstat(path.c_str(), &file), 0);
        EXPECT_EQ(file.st_uid, getuid());
        EXPECT_EQ(file.st_mode & 0777, 0600u);

        const std::string planted = c.folder + "/" + UniqueName() + "_planted";
        const int other = suite::AsOtherUser([&] {
            const int made = open(planted.c_str(), O_RDWR | O_CREAT, 0666);
            const int opened = open(path.c_str(), O_RDONLY);
            return (made < 0 && errno == EACCES ? 0 : 1) | (opened < 0 ? 0 : 2);
        });
        if (other >= 0) {
            EXPECT_EQ(other, 0) << "another user made a name in the folder (1) or opened the block (2)";
        }
        EXPECT_FALSE(fs::exists(planted));
    }
}
