// The credential file with a real secret store (gnome-keyring in a private D-Bus session) and with none:
// the file's bytes, its mode, the password's way to and from the store, the old form read and moved.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "credential_bytes.h"
#include "credential_file.h"
#include "launcher_settings.h"
#include "program_folder.h"
#include "secret_store.h"
#include "secret_store_session.h"
#include "utf16.h"

namespace {

using credential_bytes::Count;

// A program folder of its own, with the old credential passphrase installed.
class CredentialFile : public InProgramFolder {
protected:
    void SetUp() override
    {
        InProgramFolder::SetUp();
        std::ofstream("PelanoInfo")
            << "[Information]\r\nPortalUrl=https://portal.test\r\nCredentialPassphrase=OLD_PHRAS\r\n";
    }
    static std::string FileBytes()
    {
        std::ifstream in("LuncherParam", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string OldForm(const std::wstring& email, const std::wstring& password)
    {
        return credential_bytes::OldForm(email, password, kPassphrase);
    }
    // The fields as the login page restores them: the file, and the store for a password the file has not.
    static std::pair<std::wstring, std::wstring> Read()
    {
        CWideString email(L"untouched"), password(L"untouched");
        if (ReadLuncherParam(&email, &password) != 0)
            return {L"unreadable", L""};
        if (!password.IsNotEmpty())
            return {email.str(), LookupSecret(CredentialPortal(), email.str()).value_or(L"")};
        return {email.str(), password.str()};
    }
    // The file and then the store's part, as the login page saves them; whether the password was kept.
    static bool Write(const std::wstring& email, const std::wstring& password)
    {
        PasswordToKeep toKeep;
        EXPECT_EQ(WriteLuncherParam(email, password, &toKeep), 0);
        return KeepPassword(toKeep);
    }

    static constexpr const wchar_t* kPassphrase = L"OLD_PHRAS";
};

TEST_F(CredentialFile, PasswordLivesInTheSecretStoreNotInTheFile)
{
    SecretStoreSession store;
    ASSERT_TRUE(store.ready());
    const std::wstring email = L"\u5229\u7528\u8005@example.jp";
    ASSERT_TRUE(Write(email, L"pa ss\u30D1"));
    const std::string e = win::EncodeUtf16Le(email);
    EXPECT_EQ(FileBytes(), Count(uint32_t(e.size())) + e + Count(0));
    struct stat st;
    ASSERT_EQ(stat("LuncherParam", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Read(), std::make_pair(email, std::wstring(L"pa ss\u30D1")));
    EXPECT_EQ(LookupSecret(L"https://portal.test", email), L"pa ss\u30D1");

    // Only the e-mail address remembered: the stored password goes.
    ASSERT_TRUE(Write(email, L""));
    EXPECT_EQ(Read(), std::make_pair(email, std::wstring()));
    EXPECT_FALSE(LookupSecret(L"https://portal.test", email));
    // Only the password: remembered under an empty address.
    ASSERT_TRUE(Write(L"", L"pw"));
    EXPECT_EQ(FileBytes(), std::string(8, '\0'));
    EXPECT_EQ(Read(), std::make_pair(std::wstring(), std::wstring(L"pw")));
    // Neither: nothing remembered anywhere.
    ASSERT_TRUE(Write(L"", L""));
    EXPECT_EQ(FileBytes(), std::string(8, '\0'));
    EXPECT_FALSE(LookupSecret(L"https://portal.test", L""));
}

TEST_F(CredentialFile, OldFormIsReadOnceAndMovedToTheStore)
{
    SecretStoreSession store;
    ASSERT_TRUE(store.ready());
    std::ofstream("LuncherParam", std::ios::binary) << OldForm(L"a@b.c", L"old&pw");
    chmod("LuncherParam", 0644);
    EXPECT_EQ(Read(), std::make_pair(std::wstring(L"a@b.c"), std::wstring(L"old&pw")));
    auto [email, password] = Read();
    ASSERT_TRUE(Write(email, password));
    const std::string e = win::EncodeUtf16Le(L"a@b.c");
    EXPECT_EQ(FileBytes(), Count(uint32_t(e.size())) + e + Count(0));
    struct stat st;
    ASSERT_EQ(stat("LuncherParam", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Read(), std::make_pair(std::wstring(L"a@b.c"), std::wstring(L"old&pw")));
}

// The old form read without the passphrase that scrambled it gives units at random: that is no password,
// neither offered nor moved to the store. Under the right one any typed password comes back.
TEST_F(CredentialFile, OldFormUnderAnotherPassphraseIsNoPassword)
{
    SecretStoreSession store;
    ASSERT_TRUE(store.ready());
    const struct {
        const char* what;
        const char* setting;  // the passphrase line of PelanoInfo
        std::wstring password, expected;
    } cases[] = {
        {"right passphrase", "CredentialPassphrase=OLD_PHRAS\r\n", L"old&pw", L"old&pw"},
        {"right passphrase, accents", "CredentialPassphrase=OLD_PHRAS\r\n", L"p\u00E4ss w\u00F6rd",
         L"p\u00E4ss w\u00F6rd"},
        {"setting missing", "", L"old&pw", L""},
        {"setting empty", "CredentialPassphrase=\r\n", L"old&pw", L""},
        {"another passphrase", "CredentialPassphrase=NEW_PHRAS\r\n", L"old&pw", L""},
        {"another passphrase, one letter", "CredentialPassphrase=NEW_PHRAS\r\n", L"x", L""},
        {"another passphrase, long", "CredentialPassphrase=OTHER_ONE\r\n", L"correct horse battery staple", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream("PelanoInfo") << "[Information]\r\nPortalUrl=https://portal.test\r\n" << c.setting;
        std::ofstream("LuncherParam", std::ios::binary) << OldForm(L"a@b.c", c.password);
        EXPECT_EQ(Read(), std::make_pair(std::wstring(L"a@b.c"), c.expected));
        // The login page saves what its fields hold after the next sign-in: the store gets no garbage.
        const auto [email, password] = Read();
        ASSERT_TRUE(Write(email, password));
        EXPECT_EQ(LookupSecret(L"https://portal.test", L"a@b.c").value_or(L""), c.expected);
        ClearSecret(L"https://portal.test", L"a@b.c");
    }
}

TEST_F(CredentialFile, WithoutAStoreOnlyTheAddressIsRemembered)
{
    NoSecretStore none;
    // The password is refused, not silently dropped; the address is written all the same.
    ASSERT_FALSE(Write(L"a@b.c", L"pw"));
    const std::string e = win::EncodeUtf16Le(L"a@b.c");
    EXPECT_EQ(FileBytes(), Count(uint32_t(e.size())) + e + Count(0));
    EXPECT_EQ(Read(), std::make_pair(std::wstring(L"a@b.c"), std::wstring()));
}

TEST(CredentialFileParse, EveryLengthIsChecked)
{
    auto bytes = [](std::initializer_list<int> list) {
        std::string s;
        for (int b : list)
            s += char(b);
        return s;
    };
    const struct {
        std::string file;
        bool readable;
    } cases[] = {
        {"", false},
        {bytes({0, 0, 0}), false},
        {bytes({0, 0, 0, 0}), false},
        {std::string(8, '\0'), true},
        {bytes({2, 0, 0, 0, 'a', 0, 0, 0, 0, 0}), true},
        {bytes({2, 0, 0, 0, 'a', 0, 0, 0, 0}), false},
        {bytes({4, 0, 0, 0, 'a', 0, 0, 0, 0, 0}), false},                  // e-mail beyond the end
        {bytes({0, 0, 0, 0, 2, 0, 0, 0, 'x'}), false},                     // password beyond the end
        {bytes({0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}), false},              // would wrap 32 bits
        {bytes({0, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF}), false},              // negative
        {bytes({0xF8, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}), false},  // negative, would step back
        {bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'x', 'y'}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseLuncherParam(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size()).has_value(),
                  c.readable)
            << ::testing::PrintToString(c.file);
}

TEST_F(CredentialFile, UnreadableFileLeavesTheFieldsAlone)
{
    NoSecretStore none;
    EXPECT_EQ(Read().first, L"unreadable");
    std::ofstream("LuncherParam", std::ios::binary) << std::string(7, '\0');
    EXPECT_EQ(Read().first, L"unreadable");
}

}  // namespace
