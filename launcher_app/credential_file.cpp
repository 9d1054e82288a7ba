/*
 * Keeps the remembered sign-in in ./LuncherParam and hands the password over to the secret store.
 * ReadImage loads the file and ParseLuncherParam splits it into the address and the old form's
 * scrambled password, which ReadLuncherParam decrypts under the passphrase in PelanoInfo.
 * WriteLuncherParam records the previous address, rewrites the file with a zero password count and
 * fills a PasswordToKeep. KeepPassword then applies that to the store, so it must follow
 * WriteLuncherParam.
 */
#include "credential_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "crypto.h"
#include "launcher_settings.h"
#include "secret_store.h"
#include "settings_file.h"
#include "text_file.h"
#include "utf16.h"

namespace {

constexpr const char* kPath = "./LuncherParam";

// Reads the int32 count at offset at and succeeds only when it is non-negative and that many bytes
// follow: with size 12 and at 0, a count of 4 passes (0 + 4 + 4 = 8), a count of 9 fails (13 >
// 12); uint64 sums keep a large at from wrapping.
bool ReadCount(const uint8_t* bytes, size_t size, uint64_t at, int64_t* count)
{
    if (at + 4 > size)
        return false;
    int32_t value;
    std::memcpy(&value, bytes + at, 4);
    *count = value;
    return value >= 0 && at + 4 + uint64_t(value) <= size;
}

// A password edit takes no input method: a password is what a keyboard types, printable characters of
// the alphabets (Latin, Greek, Cyrillic). Of the 65536 values of a unit at random, under 2% are such.
bool IsTypedCharacter(uint16_t unit) { return (unit >= 0x20 && unit < 0x7F) || (unit >= 0xA0 && unit < 0x530); }

// Lowest byte first: 10 is written as 0A 00 00 00.
void PutCount(std::string* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out->push_back(char(value >> (8 * i)));
}

std::optional<LuncherParamImage> ReadImage()
{
    char* data = nullptr;
    int32_t size = 0;
    if (ReadFileBytes(L"./LuncherParam", &data, &size) != 0)
        return std::nullopt;
    // The file's buffer is released when this function returns, whether or not it parses.
    std::unique_ptr<char[]> owned(data);
    return ParseLuncherParam(reinterpret_cast<const uint8_t*>(data), size_t(size));
}

}  // namespace

std::optional<LuncherParamImage> ParseLuncherParam(const uint8_t* bytes, size_t size)
{
    int64_t n = 0, m = 0;
    // The second count sits right after the address: with n = 6 it is read at offset 10 and the
    // password starts at 8 + n = 14.
    if (!ReadCount(bytes, size, 0, &n) || !ReadCount(bytes, size, 4 + uint64_t(n), &m))
        return std::nullopt;
    LuncherParamImage image;
    image.email = win::DecodeUtf16(bytes + 4, size_t(n), false);
    image.scrambledPassword.assign(reinterpret_cast<const char*>(bytes) + 8 + n, size_t(m));
    return image;
}

std::wstring DecryptText(const std::string& scrambled, const std::wstring& passphrase)
{
    // The RC4 key comes from the MD5 of the passphrase's UTF-16LE bytes, passed through
    // ExportableRc4Key.
    const std::string key = win::EncodeUtf16Le(passphrase);
    const auto rc4Key = win::ExportableRc4Key(win::Md5(key.data(), key.size()));
    std::string plain = scrambled;
    win::Rc4(rc4Key.data(), rc4Key.size(), reinterpret_cast<uint8_t*>(plain.data()), plain.size());
    // The writer scrambled the password's own units, so every unit must be a typed character: under a
    // missing or wrong passphrase the units come out at random and one of them fails all but by chance.
    if (plain.empty() || plain.size() % 2 != 0)
        return L"";
    for (size_t i = 0; i < plain.size(); i += 2)
        if (!IsTypedCharacter(uint8_t(plain[i]) | uint8_t(plain[i + 1]) << 8))
            return L"";
    return win::DecodeUtf16(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), false);
}

int32_t ReadLuncherParam(CWideString* email, CWideString* password)
{
    std::optional<LuncherParamImage> image = ReadImage();
    if (!image)
        return -1;
    *email = image->email;
    std::wstring oldFormPassword;
    if (!image->scrambledPassword.empty()) {
        // The passphrase is read only when there is a scrambled password to undo.
        const std::wstring passphrase = GetIniText(L"Information", L"CredentialPassphrase", L"", L".\\PelanoInfo");
        oldFormPassword = DecryptText(image->scrambledPassword, passphrase);
    }
    *password = oldFormPassword.size() > kLongestPassword ? std::wstring() : oldFormPassword;
    return 0;
}

int32_t WriteLuncherParam(CWideString email, CWideString password, PasswordToKeep* toKeep)
{
    // The previous address is read before the file is truncated below, so it is the one this save
    // replaces.
    toKeep->portal = CredentialPortal();
    toKeep->email = email.str();
    toKeep->password = password.str();
    toKeep->previousEmail.reset();
    if (std::optional<LuncherParamImage> previous = ReadImage())
        toKeep->previousEmail = previous->email;

    const std::string emailBytes = win::EncodeUtf16Le(email.str());
    std::string image;
    PutCount(&image, uint32_t(emailBytes.size()));
    image += emailBytes;
    // The password count is always 0.
    PutCount(&image, 0);
    // O_NOFOLLOW refuses a symbolic link at the path; the 0600 mode applies only on creation,
    // hence the fchmod for a file that already exists.
    int fd = open(kPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    bool written = fchmod(fd, 0600) == 0 && write(fd, image.data(), image.size()) == ssize_t(image.size());
    // close runs even after a failed write, so the descriptor is never left open.
    if (close(fd) != 0 || !written)
        return -1;
    return 0;
}

bool KeepPassword(const PasswordToKeep& toKeep, GCancellable* cancellable)
{
    // The old address's secret goes when nothing is to be stored or the address changed; the same
    // address is left to StoreSecret.
    if (toKeep.previousEmail && (toKeep.password.empty() || *toKeep.previousEmail != toKeep.email))
        ClearSecret(toKeep.portal, *toKeep.previousEmail, cancellable);
    // An empty password calls no store and counts as kept.
    return toKeep.password.empty() || StoreSecret(toKeep.portal, toKeep.email, toKeep.password, cancellable);
}
