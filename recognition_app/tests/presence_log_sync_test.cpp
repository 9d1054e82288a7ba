// How often the presence log waits on the disk for a folder: every fsync of this test program passes
// through here and, while a test counts, the folders it was called on are noted.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "presence_log.h"
#include "working_folder.h"

namespace {

std::mutex counting;
std::map<std::pair<dev_t, ino_t>, int>* folderSyncs = nullptr;

std::pair<dev_t, ino_t> Identity(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return {st.st_dev, st.st_ino};
}

}  // namespace

extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    {
        const std::lock_guard<std::mutex> lock(counting);
        struct stat st;
        if (folderSyncs != nullptr && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
            ++(*folderSyncs)[{st.st_dev, st.st_ino}];
    }
    return real(fd);
}

namespace {

// The close renames the running log within the Log folder: one wait on the disk makes that rename
// durable, and the close runs on the UI thread.
TEST(PresenceLogSync, TheCloseSyncsTheLogFolderOnce)
{
    setenv("TZ", "UTC", 1);
    tzset();
    WorkingFolder folder;
    setenv("XDG_DATA_HOME", (folder.path() + "/data").c_str(), 1);
    const time_t start = 1714554000;
    CPresenceLog log([start] { return start; });
    ASSERT_TRUE(log.Start());
    const std::vector<RegisteredUser> users = {{2, L"Carl", 1}};
    log.UpdatePresence({{4, 100, 100, 80, 0, 0, 0, 0, 2, 1}}, users, start + 1);
    ASSERT_EQ(log.UpdatePresence({}, users, start + 2), 0);
    std::map<std::pair<dev_t, ino_t>, int> syncs;
    {
        const std::lock_guard<std::mutex> lock(counting);
        folderSyncs = &syncs;
    }
    const int32_t finished = log.Finish();
    {
        const std::lock_guard<std::mutex> lock(counting);
        folderSyncs = nullptr;
    }
    unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(finished, 0);
    ASSERT_EQ(log.KeptLogName(), L"AM_20240501090000_20240501090000.csv");
    EXPECT_EQ(syncs, (std::map<std::pair<dev_t, ino_t>, int>{{Identity(folder.path() + "/Log"), 1}}));
}

}  // namespace
