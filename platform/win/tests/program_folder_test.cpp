#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

#include "native_path.h"
#include "program_folder.h"
#include "temp_dir.h"

using namespace win;

TEST(ProgramFolderTest, IsTheExecutablesFolder)
{
    std::wstring file = ModuleFileName();
    std::wstring folder = ProgramFolder();
    EXPECT_EQ(file.substr(file.rfind(L'/') + 1), L"platform_win_tests");
    EXPECT_EQ(folder + L"/platform_win_tests", file);

    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
    suite::TempDir dir;
    ASSERT_TRUE(SetCurrentDirectory(WidePath(dir.path())));
    ASSERT_TRUE(SetCurrentDirectory(folder));
    char now[PATH_MAX];
    ASSERT_NE(getcwd(now, sizeof(now)), nullptr);
    EXPECT_EQ(WidePath(now), folder);
    EXPECT_FALSE(SetCurrentDirectory(folder + L"\\missing"));
    ASSERT_EQ(chdir(before), 0);
}
