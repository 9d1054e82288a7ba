// ./LuncherInfo and the program check, in a program folder of the test's own.
#include <gtest/gtest.h>

#include <fstream>

#include "launcher_info.h"
#include "launcher_settings.h"
#include "program_folder.h"
#include "utf16.h"

namespace {

// Fixture that runs each test in its own program folder holding an empty a.exe, so the program
// check has a real file to find.
class LauncherFiles : public InProgramFolder {
protected:
    void SetUp() override
    {
        InProgramFolder::SetUp();
        std::ofstream("a.exe") << "";
    }
};

TEST_F(LauncherFiles, EntriesInAnyEncodingSkippingLinesWithoutCaption)
{
    // Of these lines only the two that hold a tab should become entries; the third field, the
    // empty line, the line without a tab and the bare LF ending are all dropped.
    const std::wstring text = L"a.exe -1\tRecognition\textra\r\n\r\nno-tab-line\r\nb.exe\t\u76E3\u8996\n";
    // The same entries as UTF-16LE with a byte-order mark, UTF-16LE without one, and UTF-8 after
    // its byte-order mark; each must give identical results.
    const std::string encodings[] = {
        "\xFF\xFE" + win::EncodeUtf16Le(text), win::EncodeUtf16Le(text),
        "\xEF\xBB\xBF"
        "a.exe -1\tRecognition\textra\r\n\r\nno-tab-line\r\nb.exe\t\xE7\x9B\xA3\xE8\xA6\x96\n"};
    for (const std::string& bytes : encodings) {
        std::ofstream("LuncherInfo", std::ios::binary) << bytes;
        // A fresh vector each round, so entries left from an earlier encoding cannot make the
        // counts pass.
        std::vector<AppEntry> entries;
        EXPECT_EQ(ReadLuncherInfo(&entries), 0);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].first.str(), L"a.exe -1");
        EXPECT_EQ(entries[0].second.str(), L"Recognition");
        EXPECT_EQ(entries[1].first.str(), L"b.exe");
        EXPECT_EQ(entries[1].second.str(), L"\u76E3\u8996");
    }
    // With the file gone the reader returns -1 and adds nothing.
    std::remove("LuncherInfo");
    std::vector<AppEntry> entries;
    EXPECT_EQ(ReadLuncherInfo(&entries), -1);
    EXPECT_TRUE(entries.empty());
}

TEST_F(LauncherFiles, ProgramCheckResolvesAsTheStartDoes)
{
    mkdir("dir", 0700);
    mkdir("my dir", 0700);
    std::ofstream("my dir/p.exe") << "";
    const struct {
        const wchar_t* commandLine;
        bool exists;
    } cases[] = {
        {L"a.exe -1", true}, {L"a.exe", true},      {L".\\a.exe 2", true},     {L"b.exe", false},
        {L"dir", false},     {L"\"a.exe\"", false}, {L"my dir\\p.exe", false}, {L"\"my dir\\p.exe\"", false},
        {L"", false},        {L" a.exe", false},    {L"a.exe\"x\" y", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramFileExists(c.commandLine), c.exists) << c.commandLine;
}

TEST_F(LauncherFiles, SelectedCameraWithALineBreakIsNotWritten)
{
    EXPECT_TRUE(SaveSelectCamera(L"00-11-22-33-44-55"));
    // A value with CR LF would start a new section in the ini file, so it is refused and the
    // earlier camera stays.
    EXPECT_FALSE(SaveSelectCamera(L"AA-BB\r\n[Evil]\r\nx=1"));
    EXPECT_EQ(LoadSelectCamera().str(), L"00-11-22-33-44-55");
    std::ifstream in("TillworkApp.ini");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all.find("Evil"), std::string::npos);
}

}  // namespace
