#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "file_find.h"
#include "native_path.h"
#include "temp_dir.h"

using namespace win;

TEST(FileFindTest, ListsSortedWithDotEntriesAndLinks)
{
    suite::TempDir dir;
    std::ofstream(dir.file("b.dat"));
    std::ofstream(dir.file("a.txt"));
    std::ofstream(dir.file("日本.dat"));
    mkdir(dir.file("sub").c_str(), 0700);
    ASSERT_EQ(symlink("/", dir.file("link").c_str()), 0);
    std::wstring folder = WidePath(dir.path());

    std::vector<FindData> all;
    ASSERT_TRUE(FindFiles(folder + L"\\*", &all));
    std::vector<std::wstring> names;
    for (const auto& e : all)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::wstring>{L".", L"..", L"a.txt", L"b.dat", L"link", L"sub", L"日本.dat"}));
    EXPECT_TRUE(all[0].isDirectory);
    EXPECT_TRUE(all[1].isDirectory);
    EXPECT_FALSE(all[2].isDirectory);
    EXPECT_TRUE(all[4].isDirectory);
    EXPECT_TRUE(all[4].isLink);
    EXPECT_TRUE(all[5].isDirectory);
    EXPECT_FALSE(all[5].isLink);

    std::vector<FindData> dat;
    ASSERT_TRUE(FindFiles(folder + L"\\*.DAT", &dat));
    ASSERT_EQ(dat.size(), 2u);
    EXPECT_EQ(dat[1].name, L"日本.dat");

    std::vector<FindData> none;
    EXPECT_FALSE(FindFiles(folder + L"\\*.xyz", &none));
    EXPECT_FALSE(FindFiles(folder + L"\\missing\\*", &none));
    EXPECT_TRUE(none.empty());
}

TEST(FileFindTest, PathExists)
{
    suite::TempDir dir;
    std::ofstream(dir.file("a.exe"));
    EXPECT_TRUE(PathExists(WidePath(dir.path()) + L"\\a.exe"));
    EXPECT_FALSE(PathExists(WidePath(dir.path()) + L"\\b.exe"));
    EXPECT_TRUE(PathExists(WidePath(dir.path())));
}
