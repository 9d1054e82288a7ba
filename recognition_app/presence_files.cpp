#include "presence_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "native_path.h"
#include "utf16.h"

namespace {

// O_NONBLOCK: a FIFO without a reader fails at once instead of waiting for one; O_NOFOLLOW: a link at
// the name is refused, whatever it points to.
constexpr int kSafeOpen = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool WriteAll(int fd, const std::string& bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// The whole contents of an ordinary file, opened without following a link or waiting on a FIFO.
bool ReadOrdinary(const std::string& path, std::string* bytes)
{
    const int fd = open(path.c_str(), O_RDONLY | kSafeOpen);
    if (fd < 0)
        return false;
    struct stat st;
    bool read_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buffer[65536];
    for (ssize_t n = 0; read_ && (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        read_ = n > 0;
        if (read_)
            bytes->append(buffer, size_t(n));
    }
    close(fd);
    return read_;
}

// 0 when the bytes were written to a new file at the target, else errno (EEXIST: the name is taken).
int CreateWith(const std::string& target, const std::string& bytes)
{
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | kSafeOpen, 0666);
    if (fd < 0)
        return errno;
    const bool written = WriteAll(fd, bytes);
    const int error = errno;
    if (close(fd) != 0 || !written) {
        unlink(target.c_str());
        return written ? EIO : error;
    }
    return 0;
}

}  // namespace

int32_t AppendLogLines(const std::wstring& path, const std::vector<std::wstring>& lines, FileIdentity* written)
{
    std::string bytes;
    for (const std::wstring& line : lines)
        bytes += win::EncodeUtf16Le(line + L"\r\n");
    const int fd = open(win::NativePath(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | kSafeOpen, 0666);
    if (fd < 0)
        return -1;
    struct stat before;
    bool appended = fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    if (appended && !WriteAll(fd, bytes)) {
        appended = false;
        // A full disk may take part of the lines: the next try writes them all again.
        if (ftruncate(fd, before.st_size) != 0)
            std::fprintf(stderr, "presence log: %s keeps part of a refused append\n", win::NativePath(path).c_str());
    }
    close(fd);
    if (appended && written != nullptr)
        *written = {before.st_dev, before.st_ino};
    return appended ? 0 : -1;
}

std::optional<OrdinaryFileFacts> OrdinaryFile(const std::wstring& path)
{
    struct stat st;
    if (lstat(win::NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return OrdinaryFileFacts{{st.st_dev, st.st_ino}, st.st_mtime, st.st_size};
}

std::wstring MoveLogFile(const std::wstring& path, const std::wstring& folder, const std::wstring& stem)
{
    if (!OrdinaryFile(path))
        return {};
    const std::string source = win::NativePath(path);
    std::string bytes;
    bool copying = false;
    for (int n = 1; n < 10000; ++n) {
        const std::wstring name = stem + (n == 1 ? L"" : L"_" + std::to_wstring(n)) + L".csv";
        const std::string target = win::NativePath(folder + L"/" + name);
        int error = 0;
        if (!copying)
            error = renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        // Another file system, or one that cannot rename without replacing: copied to a new file instead.
        if (!copying && (error == EXDEV || error == EINVAL)) {
            if (!ReadOrdinary(source, &bytes))
                return {};
            copying = true;
        }
        if (copying) {
            error = CreateWith(target, bytes);
            if (error == 0 && unlink(source.c_str()) != 0) {
                unlink(target.c_str());  // the lines stay where they were, kept once
                return {};
            }
        }
        if (error == 0)
            return name;
        if (error != EEXIST)
            return {};
    }
    return {};
}

void CFolderLock::Release()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

CFolderLock::Take CFolderLock::TryTake(const std::wstring& folder)
{
    if (fd_ >= 0)
        return kTaken;
    const int fd = open(win::NativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return kNoFolder;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? kHeldByAnother : kNoFolder;
    }
    fd_ = fd;
    return kTaken;
}
