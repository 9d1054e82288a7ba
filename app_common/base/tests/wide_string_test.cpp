#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "wide_string.h"

TEST(WideStringTest, TextFollowsEveryChange)
{
    CWideString s(L"short");
    EXPECT_EQ(s.text, s.str().c_str());
    s += std::wstring(100, L'x');  // leaves the small-string buffer
    EXPECT_EQ(s.text, s.str().c_str());
    CWideString copy(s);
    EXPECT_EQ(copy.text, copy.str().c_str());
    CWideString moved(std::move(copy));
    EXPECT_EQ(moved.text, moved.str().c_str());
    EXPECT_EQ(copy.text, copy.str().c_str());
    s.TrimLeft();
    s = CWideString(L"ab");
    EXPECT_EQ(s.text, s.str().c_str());
    EXPECT_STREQ(s.text, L"ab");
}

TEST(WideStringTest, NarrowTextInTheThreadCodePage)
{
    EXPECT_FALSE(CWideString("").IsNotEmpty());
    EXPECT_FALSE(CWideString(static_cast<const char*>(nullptr)).IsNotEmpty());
    EXPECT_EQ(CWideString("\x93\xFA\x96\x7B").str(), L"日本");
    CWideString s;
    s = "abc";
    EXPECT_EQ(s.str(), L"abc");

    CWideString kanji(L"日本語");
    const char* first = kanji.GetNarrow();
    EXPECT_STREQ(first, "\x93\xFA\x96\x7B\x8C\xEA");
    const char* second = kanji.GetNarrow();  // a fresh buffer; the first is freed (checked by the sanitizer)
    EXPECT_STREQ(second, "\x93\xFA\x96\x7B\x8C\xEA");
    EXPECT_STREQ(CWideString(L"a\u00E9").GetNarrow(), "a?");
}

TEST(WideStringTest, LeftTable)
{
    CWideString s(L"abcd");
    struct Case {
        int32_t n;
        std::wstring expected;
    };
    const Case cases[] = {{-1, L""}, {0, L""}, {2, L"ab"}, {4, L"abcd"}, {9, L"abcd"}};
    for (const Case& c : cases)
        EXPECT_EQ(s.Left(c.n).str(), c.expected) << c.n;
}

TEST(WideStringTest, FormatAndTrim)
{
    CWideString s;
    s.Format(L"%d-%ls-%02X", 42, L"日本", 10);
    EXPECT_EQ(s.str(), L"42-日本-0A");
    std::wstring longText(5000, L'z');
    s.Format(L"%ls", longText.c_str());
    EXPECT_EQ(s.GetLength(), 4095);
    EXPECT_EQ(s.str(), longText.substr(0, 4095));

    CWideString t(L"  ab  \t");
    t.TrimRight();
    EXPECT_EQ(t.str(), L"  ab");
    EXPECT_EQ(t.GetLength(), 4);
    t.TrimLeft();
    EXPECT_EQ(t.str(), L"ab");
    EXPECT_EQ(t.GetLength(), 2);
}

TEST(WideStringTest, EditBuffer)
{
    CWideString s(L"old");
    wchar_t* buffer = s.GetBuffer(8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(buffer[i], L'\0');
    std::wcscpy(buffer, L"new");
    s.ReleaseBuffer();
    EXPECT_EQ(s.str(), L"new");
    // A completely filled buffer still ends.
    buffer = s.GetBuffer(3);
    std::wmemcpy(buffer, L"xyz", 3);
    s.ReleaseBuffer();
    EXPECT_EQ(s.str(), L"xyz");
    s.ReleaseBuffer();  // nothing handed out: the text stays
    EXPECT_EQ(s.str(), L"xyz");
}
