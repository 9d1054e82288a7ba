#include <gtest/gtest.h>

#include <string>

#include "code_page.h"
#include "text_test.h"
#include "utf16.h"

using namespace win;

TEST(CodePageTest, Cp932ByDefault)
{
    struct Case {
        std::wstring wide;
        std::string narrow;
    };
    const Case cases[] = {
        {L"abc", "abc"},     {L"日本語", "\x93\xFA\x96\x7B\x8C\xEA"}, {L"ｱ", "\xB1"},  // half-width katakana: one byte
        {L"ソ", "\x83\x5C"},                                                           // second byte is a backslash
        {L"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WideToNarrow(c.wide), c.narrow);
        EXPECT_EQ(NarrowToWide(c.narrow), c.wide);
    }
}

TEST(CodePageTest, UnmappableBecomesQuestionMark)
{
    EXPECT_EQ(WideToNarrow(L"a\u00E9b\U0001F600c"), "a?b?c");
    EXPECT_EQ(NarrowToWide("a\x81"), L"a?");  // lead byte cut off at the end
    EXPECT_EQ(NarrowToWide("\xFF"
                           "b"),
              L"?b");  // no such byte in CP932
    EXPECT_EQ(NarrowToWide("\xC3\xA9", "UTF-8"), L"\u00E9");
    EXPECT_EQ(NarrowToWide("\xC3", "UTF-8"), L"?");
}

TEST(CodePageTest, SettingChangesTheNarrowCodePage)
{
    std::string before = NarrowCodePage();
    EXPECT_EQ(before, "CP932");
    SetNarrowCodePage("UTF-8");
    EXPECT_EQ(WideToNarrow(L"日"), "\xE6\x97\xA5");
    SetNarrowCodePage(before);
    EXPECT_EQ(WideToNarrow(L"日"), "\x93\xFA");
}

TEST(Utf16Test, EncodesLittleEndianWithSurrogates)
{
    EXPECT_EQ(EncodeUtf16Le(L"A日"), std::string("A\0\xE5\x65", 4));
    EXPECT_EQ(EncodeUtf16Le(L"\U0001F600"), std::string("\x3D\xD8\x00\xDE", 4));
}

TEST(Utf16Test, DecodesBothOrders)
{
    const uint8_t le[] = {'A', 0, 0xE5, 0x65, 0x3D, 0xD8, 0x00, 0xDE, 0x00};  // odd last byte ignored
    const uint8_t be[] = {0, 'A', 0x65, 0xE5, 0xD8, 0x3D, 0xDE, 0x00};
    EXPECT_EQ(DecodeUtf16(le, sizeof(le), false), L"A日\U0001F600");
    EXPECT_EQ(DecodeUtf16(be, sizeof(be), true), L"A日\U0001F600");
    const uint8_t lone[] = {0x00, 0xD8, 'x', 0};
    EXPECT_EQ(DecodeUtf16(lone, sizeof(lone), false), L"\uFFFDx");
}

TEST(TextTest, FixedCharacterSets)
{
    const int all = IS_TEXT_UNICODE_SIGNATURE | IS_TEXT_UNICODE_REVERSE_SIGNATURE | IS_TEXT_UNICODE_CONTROLS |
                    IS_TEXT_UNICODE_REVERSE_CONTROLS;
    struct Case {
        const char* name;
        std::string bytes;
        int held;
    };
    const Case cases[] = {
        {"le mark",
         std::string("\xFF\xFE"
                     "a\0",
                     4),
         IS_TEXT_UNICODE_SIGNATURE},
        {"be mark", std::string("\xFE\xFF\0a", 4), IS_TEXT_UNICODE_REVERSE_SIGNATURE},
        {"le line end", std::string("a\0\r\0\n\0", 6), IS_TEXT_UNICODE_CONTROLS},
        {"be space", std::string("\0a\0 \0b", 6), IS_TEXT_UNICODE_REVERSE_CONTROLS},
        {"le tab", std::string("\t\0", 2), IS_TEXT_UNICODE_CONTROLS},
        {"le cjk space", std::string("\x00\x30", 2), IS_TEXT_UNICODE_CONTROLS},
        {"narrow text", "a b\r\nc\td\r\n", 0},
        {"cp932 text", "\x93\xFA\x96\x7B\x8C\xEA\r\n", 0},
        {"one byte", "\xFF", 0},
    };
    for (const Case& c : cases) {
        int tests = all;
        EXPECT_EQ(IsTextUnicode(c.bytes.data(), int(c.bytes.size()), &tests), c.held != 0) << c.name;
        EXPECT_EQ(tests, c.held) << c.name;
    }
    int onlySignature = IS_TEXT_UNICODE_SIGNATURE;
    EXPECT_FALSE(IsTextUnicode("a\0\r\0", 4, &onlySignature));
    EXPECT_EQ(onlySignature, 0);
}
