#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "class_library_string.h"
#include "native_path.h"
#include "temp_dir.h"
#include "text_file.h"

namespace {

class TextFileTest : public ::testing::Test {
protected:
    void Write(const std::string& bytes) { std::ofstream(dir_.file("t.txt"), std::ios::binary) << bytes; }
    std::string Read()
    {
        std::ifstream in(dir_.file("t.txt"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::wstring> Lines()
    {
        std::vector<std::wstring> lines;
        EXPECT_EQ(ReadTextFileLines(path_, &lines), 0);
        return lines;
    }

    suite::TempDir dir_;
    std::wstring path_ = win::WidePath(dir_.path()) + L"\\t.txt";
};

}  // namespace

TEST_F(TextFileTest, EncodingTable)
{
    using S = std::string;
    struct Case {
        const char* name;
        S bytes;
        std::vector<std::wstring> lines;
    };
    const Case cases[] = {
        {"UTF-16LE with mark", S("\xFF\xFEx\0\r\0\n\0\xE5\x65\r\0\n\0", 14), {L"x", L"日"}},
        {"UTF-16BE with mark", S("\xFE\xFF\0x\0\r\0\n\x65\xE5", 10), {L"x", L"日"}},
        {"UTF-16LE, no mark", S("a\0 \0b\0\n\0", 8), {L"a b"}},
        {"UTF-16BE, no mark", S("\0a\0\r\0\n\0b", 8), {L"a", L"b"}},
        {"UTF-16LE, odd last byte", S("\xFF\xFEx\0y", 5), {L"x"}},
        {"CP932", S("\x93\xFA\x96\x7B\r\nab\r\n"), {L"日本", L"ab"}},
        {"CP932 up to a zero byte", S("ab\ncd\0ef", 8), {L"ab", L"cd"}},
        {"UTF-8 with mark", S("\xEF\xBB\xBF\xE6\x97\xA5\r\n"), {L"日"}},
        {"no line end at the end", S("a\r\nb"), {L"a", L"b"}},
        {"empty lines kept, CR kept on the last", S("a\n\nb\r"), {L"a", L"", L"b\r"}},
        {"empty file", S(), {}},
    };
    for (const Case& c : cases) {
        Write(c.bytes);
        EXPECT_EQ(Lines(), c.lines) << c.name;
    }
}

TEST_F(TextFileTest, WritesUtf16LeWithMarkAndAppendsWithout)
{
    ASSERT_EQ(WriteTextFileLines(path_, std::vector<std::wstring>{L"x", L"y"}), 0);
    EXPECT_EQ(Read(), std::string("\xFF\xFEx\0\r\0\n\0y\0\r\0\n\0", 14));
    ASSERT_EQ(AppendTextFileLines(path_, std::vector<std::wstring>{L"日\U0001F600"}), 0);
    EXPECT_EQ(Read(), std::string("\xFF\xFEx\0\r\0\n\0y\0\r\0\n\0\xE5\x65\x3D\xD8\x00\xDE\r\0\n\0", 24));
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"x", L"y", L"日\U0001F600"}));
    // Appending creates a missing file, without a mark.
    std::wstring other = win::WidePath(dir_.path()) + L"\\new.txt";
    ASSERT_EQ(AppendTextFileLines(other, std::vector<ClassLibraryString>{L"a"}), 0);
    std::vector<ClassLibraryString> lines;
    ASSERT_EQ(ReadTextFileLines(ClassLibraryString(other), &lines), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"a");
}

TEST_F(TextFileTest, Failures)
{
    std::vector<std::wstring> lines{L"kept"};
    EXPECT_EQ(ReadTextFileLines(path_, &lines), -1);
    EXPECT_EQ(ReadTextFileLines(L"", &lines), -1);
    EXPECT_EQ(lines, std::vector<std::wstring>{L"kept"});
    std::wstring missingFolder = win::WidePath(dir_.path()) + L"\\no\\t.txt";
    EXPECT_EQ(WriteTextFileLines(missingFolder, lines), -1);
    EXPECT_EQ(AppendTextFileLines(missingFolder, lines), -1);
    char* data = nullptr;
    int32_t size = -1;
    EXPECT_EQ(ReadFileBytes(path_, &data, &size), -1);
    EXPECT_EQ(data, nullptr);
}

TEST_F(TextFileTest, ReadFileBytesEndsWithAZero)
{
    Write(std::string("a\0b", 3));
    char* data = nullptr;
    int32_t size = 0;
    ASSERT_EQ(ReadFileBytes(path_, &data, &size), 0);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(std::string(data, 4), std::string("a\0b\0", 4));
    delete[] data;
}

TEST_F(TextFileTest, AWholeFileIsReplacedKeepingItsRightsAndLeavingNothingBeside)
{
    Write("old");
    ASSERT_EQ(chmod(dir_.file("t.txt").c_str(), 0600), 0);
    ASSERT_EQ(WriteTextFileLines(path_, std::vector<std::wstring>{L"new"}), 0);
    EXPECT_EQ(Lines(), std::vector<std::wstring>{L"new"});
    struct stat st;
    ASSERT_EQ(stat(dir_.file("t.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"t.txt"});
}
