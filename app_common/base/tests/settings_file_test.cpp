#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>

#include "class_library_string.h"
#include "native_path.h"
#include "settings_file.h"
#include "temp_dir.h"
#include "wide_string.h"

namespace {

class SettingsFileTest : public ::testing::Test {
protected:
    suite::TempDir dir_;
    std::wstring file_ = win::WidePath(dir_.path()) + L"\\TillworkApp.ini";
};

}  // namespace

TEST_F(SettingsFileTest, NumbersAndDefaults)
{
    std::ofstream(dir_.file("TillworkApp.ini")) << "[AppInfo]\r\nLetters=abc\r\nLeading=12abc\r\nNegative= -7 \r\n"
                                                   "Huge=99999999999\r\n";
    struct Case {
        const wchar_t* key;
        int32_t expected;
    };
    const Case cases[] = {{L"Letters", 0}, {L"Leading", 12}, {L"Negative", -7}, {L"Huge", INT32_MAX}, {L"Missing", 50}};
    for (const Case& c : cases) {
        int32_t value = -1;
        EXPECT_EQ(GetIniInt(L"AppInfo", c.key, 50, file_, &value), 0);
        EXPECT_EQ(value, c.expected) << std::wstring(c.key).size();
    }
    CWideString text;
    EXPECT_EQ(GetIniString(L"AppInfo", L"SelectCamera", L"", file_, &text), 0);
    EXPECT_FALSE(text.IsNotEmpty());
}

TEST_F(SettingsFileTest, WritesKeepEachOthersKeys)
{
    EXPECT_EQ(SetIniInt(L"AppInfo", L"SaveLoginName", file_, 1), 0);
    EXPECT_EQ(SetIniString(L"AppInfo", L"SelectCamera", file_, L"00-11-22-33-44-55"), 0);
    EXPECT_EQ(SetIniInt(L"AppInfo", L"SavePassword", file_, 0), 0);
    int32_t login = 0, password = 9;
    ClassLibraryString camera(L"");
    GetIniInt(L"AppInfo", L"SaveLoginName", 0, file_, &login);
    GetIniInt(L"AppInfo", L"SavePassword", 5, file_, &password);
    GetIniString(L"AppInfo", L"SelectCamera", L"", file_, &camera);
    EXPECT_EQ(login, 1);
    EXPECT_EQ(password, 0);
    EXPECT_EQ(camera, L"00-11-22-33-44-55");
    EXPECT_EQ(SetIniString(L"AppInfo", L"K", win::WidePath(dir_.path()) + L"\\no\\x.ini", L"v"), -1);
}

TEST_F(SettingsFileTest, LongValuesAreCut)
{
    SetIniString(L"S", L"K", file_, std::wstring(700, L'v'));
    std::wstring value;
    GetIniString(L"S", L"K", L"", file_, &value);
    EXPECT_EQ(value, std::wstring(511, L'v'));
}

TEST_F(SettingsFileTest, RegistCountGoesToTheProgramsFile)
{
    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    EXPECT_EQ(WriteRegistCount(3), 0);
    int32_t count = 0;
    GetIniInt(L"AppInfo", L"RegistCount", 0, L".\\TillworkApp.ini", &count);
    ASSERT_EQ(chdir(before), 0);
    EXPECT_EQ(count, 3);
}
