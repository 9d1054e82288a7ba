#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "code_page.h"
#include "native_path.h"
#include "profile.h"
#include "temp_dir.h"

using namespace win;

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void WriteFile(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    std::string ReadFile()
    {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::wstring Get(const wchar_t* section, const wchar_t* key, const wchar_t* def = L"dflt", uint32_t size = 512)
    {
        std::wstring out(size, L'#');
        uint32_t n = GetPrivateProfileString(section, key, def, out.data(), size, file_.c_str());
        EXPECT_EQ(out[n], L'\0');
        return out.substr(0, n);
    }
    bool Set(const wchar_t* section, const wchar_t* key, const wchar_t* value)
    {
        return WritePrivateProfileString(section, key, value, file_.c_str());
    }

    suite::TempDir dir_;
    std::string path_ = dir_.file("App.ini");
    // The programs write paths with backslashes.
    std::wstring file_ = WidePath(dir_.path()) + L"\\App.ini";
};

}  // namespace

TEST_F(ProfileTest, ReadsValuesAsTheProgramsExpect)
{
    WriteFile("; settings\r\n"
              "[AppInfo]\r\n"
              "  RegistCount =  7  \r\n"
              "Quoted=\"  spaced  \"\r\n"
              "Single='x'\r\n"
              "Half=\"open\r\n"
              "Empty=\r\n"
              "Name=\x93\xFA\x96\x7B\r\n"
              "\r\n"
              "[ Other ]\n"
              "RegistCount=99\n");
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"AppInfo", L"RegistCount", L"7"},     {L"appinfo", L"REGISTCOUNT", L"7"},  // case ignored
        {L"AppInfo", L"Quoted", L"  spaced  "},                                      // quotes stripped, inside kept
        {L"AppInfo", L"Single", L"x"},          {L"AppInfo", L"Half", L"\"open"},      {L"AppInfo", L"Empty", L""},
        {L"AppInfo", L"Name", L"日本"},     // narrow code page
        {L"Other", L"RegistCount", L"99"},  // section name trimmed; LF-only lines
        {L"AppInfo", L"Missing", L"dflt"},      {L"Missing", L"RegistCount", L"dflt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST_F(ProfileTest, DefaultsWhenTheFileIsMissing)
{
    EXPECT_EQ(Get(L"AppInfo", L"SaveLoginName", L"0"), L"0");
    EXPECT_EQ(Get(L"AppInfo", L"SaveLoginName", nullptr), L"");
}

TEST_F(ProfileTest, LongValuesAreCutToTheBuffer)
{
    std::wstring value(600, L'v');
    ASSERT_TRUE(Set(L"S", L"K", value.c_str()));
    EXPECT_EQ(Get(L"S", L"K"), std::wstring(511, L'v'));
    EXPECT_EQ(Get(L"S", L"K", L"", 4), L"vvv");
    EXPECT_EQ(Get(L"S", L"Missing", L"longdefault", 5), L"long");
}

TEST_F(ProfileTest, WriteCreatesFileSectionAndKeyAndKeepsTheRest)
{
    ASSERT_TRUE(Set(L"AppInfo", L"RegistCount", L"3"));
    EXPECT_EQ(ReadFile(), "[AppInfo]\r\nRegistCount=3\r\n");
    ASSERT_TRUE(Set(L"Second", L"A", L"1"));
    ASSERT_TRUE(Set(L"appinfo", L"SelectCamera", L"00-11-22-33-44-55"));
    ASSERT_TRUE(Set(L"AppInfo", L"registcount", L"4"));
    EXPECT_EQ(ReadFile(), "[AppInfo]\r\nregistcount=4\r\nSelectCamera=00-11-22-33-44-55\r\n[Second]\r\nA=1\r\n");
    ASSERT_TRUE(Set(L"AppInfo", L"SelectCamera", nullptr));
    ASSERT_TRUE(Set(L"Second", nullptr, nullptr));
    EXPECT_EQ(ReadFile(), "[AppInfo]\r\nregistcount=4\r\n");
}

TEST_F(ProfileTest, KeepsCommentsBlankLinesAndEncoding)
{
    // UTF-16LE with a mark stays UTF-16LE.
    std::string utf16("\xFF\xFE[\0S\0]\0\r\0\n\0;\0c\0\r\0\n\0\r\0\n\0", 22);
    WriteFile(utf16);
    ASSERT_TRUE(Set(L"S", L"K", L"日"));
    EXPECT_EQ(Get(L"S", L"K"), L"日");
    EXPECT_EQ(ReadFile(), std::string("\xFF\xFE[\0S\0]\0\r\0\n\0;\0c\0\r\0\n\0K\0=\0\xE5\x65\r\0\n\0\r\0\n\0", 34));
}

TEST_F(ProfileTest, WritesAtomicallyAndConcurrentWritersKeepTheirKeys)
{
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                std::wstring key = L"K" + std::to_wstring(t) + L"_" + std::to_wstring(i);
                EXPECT_TRUE(Set(L"S", key.c_str(), L"v"));
            }
        });
    for (auto& w : writers)
        w.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i) {
            std::wstring key = L"K" + std::to_wstring(t) + L"_" + std::to_wstring(i);
            EXPECT_EQ(Get(L"S", key.c_str()), L"v");
        }
    // No temporary file is left beside it.
    int count = 0;
    DIR* d = opendir(dir_.path().c_str());
    while (dirent* e = readdir(d))
        count += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(count, 1);
}

TEST_F(ProfileTest, WriteFailsWhenTheFolderIsMissing)
{
    std::wstring missing = WidePath(dir_.path()) + L"\\no\\App.ini";
    EXPECT_FALSE(WritePrivateProfileString(L"S", L"K", L"v", missing.c_str()));
}
