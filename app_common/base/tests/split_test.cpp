#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "class_library_string.h"
#include "split.h"

TEST(SplitTest, PiecesAndTheRest)
{
    struct Case {
        std::wstring text, delimiter;
        std::vector<std::wstring> pieces;
    };
    const Case cases[] = {
        {L"a,b,", L",", {L"a", L"b", L""}}, {L"a", L",", {L"a"}},    {L"", L",", {L""}}, {L",a", L",", {L"", L"a"}},
        {L"a\r\nb", L"\r\n", {L"a", L"b"}}, {L"abc", L"", {L"abc"}},  // an empty delimiter still ends
    };
    for (const Case& c : cases) {
        std::vector<CWideString> wide;
        SplitWideString(c.text.c_str(), c.delimiter.c_str(), &wide);
        std::vector<ClassLibraryString> narrowLib;
        SplitString(ClassLibraryString(c.text), c.delimiter, &narrowLib);
        ASSERT_EQ(wide.size(), c.pieces.size()) << std::string(c.text.begin(), c.text.end());
        ASSERT_EQ(narrowLib.size(), c.pieces.size());
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(wide[i].str(), c.pieces[i]);
            EXPECT_EQ(narrowLib[i], c.pieces[i]);
        }
    }
    std::vector<CWideString> appended{L"kept"};
    SplitWideString(L"x", L",", &appended);
    EXPECT_EQ(appended.size(), 2u);
}

TEST(SplitTest, AtFirst)
{
    CWideString before, after(L"unchanged");
    SplitAtFirst(L"text/html", L"/", &before, &after);
    EXPECT_EQ(before.str(), L"text");
    EXPECT_EQ(after.str(), L"html");
    SplitAtFirst(L"a=b=c", L"=", &before, &after);
    EXPECT_EQ(before.str(), L"a");
    EXPECT_EQ(after.str(), L"b=c");
    after = CWideString(L"unchanged");
    SplitAtFirst(L"plain", L"/", &before, &after);
    EXPECT_EQ(before.str(), L"plain");
    EXPECT_EQ(after.str(), L"unchanged");
}
