#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "class_library_string.h"
#include "folders.h"
#include "native_path.h"
#include "temp_dir.h"

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(FoldersTest, ListsFilesAndFoldersApart)
{
    suite::TempDir dir;
    std::ofstream(dir.file("b.dat"));
    std::ofstream(dir.file("a.dat"));
    mkdir(dir.file("sub").c_str(), 0700);
    std::wstring folder = win::WidePath(dir.path());
    std::vector<std::wstring> files;
    std::vector<ClassLibraryString> folders;
    ASSERT_EQ(ListFiles(folder + L"\\*", &files), 0);
    ASSERT_EQ(ListFolders(folder + L"\\*", &folders), 0);
    EXPECT_EQ(files, (std::vector<std::wstring>{L"a.dat", L"b.dat"}));
    ASSERT_EQ(folders.size(), 1u);  // never "." or ".."
    EXPECT_EQ(folders[0], L"sub");
    EXPECT_EQ(ListFiles(folder + L"\\missing\\*", &files), -1);
}

TEST(FoldersTest, CreatesParentsFirstAndStopsAtTheRoot)
{
    suite::TempDir dir;
    std::wstring folder = win::WidePath(dir.path());
    CreateFolderTree(folder + L"\\DB\\RegistData\\0001");
    EXPECT_TRUE(Exists(dir.file("DB/RegistData/0001")));

    // Relative paths, from the current directory.
    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    CreateFolderTree(L"Log\\2026");
    CreateFolderTree(L".\\Rel");
    ASSERT_EQ(chdir(before), 0);
    EXPECT_TRUE(Exists(dir.file("Log/2026")));
    EXPECT_TRUE(Exists(dir.file("Rel")));

    // Paths that can never be made end without a loop.
    std::ofstream(dir.file("file"));
    CreateFolderTree(folder + L"\\file\\a\\b");
    EXPECT_FALSE(Exists(dir.file("file/a")));
    CreateFolderTree(L"/proc/no/such/tree");
    CreateFolderTree(L"");
}

TEST(FoldersTest, DeleteTreeNeverFollowsALinkOut)
{
    suite::TempDir outside, dir;
    std::ofstream(outside.file("precious.txt")) << "keep";
    mkdir(outside.file("inner").c_str(), 0700);
    std::ofstream(outside.file("inner/also.txt")) << "keep";

    mkdir(dir.file("tree").c_str(), 0700);
    mkdir(dir.file("tree/sub").c_str(), 0700);
    std::ofstream(dir.file("tree/sub/a.dat"));
    std::ofstream(dir.file("tree/b.dat"));
    ASSERT_EQ(symlink(outside.path().c_str(), dir.file("tree/sub/dirlink").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("precious.txt").c_str(), dir.file("tree/filelink").c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), dir.file("rootlink").c_str()), 0);

    DeleteFolderTree(win::WidePath(dir.file("tree")));
    EXPECT_FALSE(Exists(dir.file("tree")));
    DeleteFolderTree(win::WidePath(dir.file("rootlink")));  // the folder itself is a link
    EXPECT_FALSE(Exists(dir.file("rootlink")));

    EXPECT_TRUE(Exists(outside.file("precious.txt")));
    EXPECT_TRUE(Exists(outside.file("inner/also.txt")));
    DeleteFolderTree(win::WidePath(dir.file("missing")));
}

TEST(FoldersTest, DeleteFilesKeepsSubfolders)
{
    suite::TempDir dir;
    std::ofstream(dir.file("a"));
    mkdir(dir.file("sub").c_str(), 0700);
    std::ofstream(dir.file("sub/b"));
    DeleteFilesInFolder(win::WidePath(dir.path()));
    EXPECT_FALSE(Exists(dir.file("a")));
    EXPECT_TRUE(Exists(dir.file("sub/b")));
}

TEST(FoldersTest, CurrentDirDefaultsToTheProgramFolder)
{
    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
    suite::TempDir dir;
    SetCurrentDir(win::WidePath(dir.path()));
    char now[PATH_MAX];
    ASSERT_NE(getcwd(now, sizeof(now)), nullptr);
    EXPECT_EQ(std::string(now), dir.path());
    SetCurrentDir(L"");
    char exe[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    ASSERT_NE(getcwd(now, sizeof(now)), nullptr);
    EXPECT_EQ(std::string(now) + "/app_common_base_tests", std::string(exe));
    ASSERT_EQ(chdir(before), 0);
}
