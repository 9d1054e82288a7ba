/*
 * Puts the presence log's lines and locks on the disk through POSIX calls, with the reading,
 * copying and replacing left to presence_io. An append encodes all lines into one buffer, writes
 * it with O_APPEND and, when refused, cuts the file back to its size from before. Each lock class
 * owns one descriptor that holds a flock, and closing that descriptor gives the lock up.
 * InUseByAProgram probes the same lock that COwnLogFile holds.
 */
#include "presence_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "native_path.h"
#include "presence_file_io.h"
#include "utf16.h"

using namespace presence_io;

int32_t AppendLogLines(const std::wstring& path, const std::vector<std::wstring>& lines, FileIdentity* written)
{
    // Two lines "a" and "b" become one 12-byte buffer: each "x\r\n" is three UTF-16LE units, six
    // bytes.
    std::string bytes;
    for (const std::wstring& line : lines)
        bytes += win::EncodeUtf16Le(line + L"\r\n");
    const int fd = open(win::NativePath(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | kSafeOpen, 0666);
    if (fd < 0)
        return -1;
    // The size read just after the open is the length that a refused append is cut back to.
    struct stat before;
    bool appended = fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    if (appended && !WriteAll(fd, bytes)) {
        appended = false;
        // A full disk may take part of the lines: the next try writes them all again.
        if (ftruncate(fd, before.st_size) != 0)
            std::fprintf(stderr, "presence log: %s keeps part of a refused append\n", win::NativePath(path).c_str());
    }
    close(fd);
    // This is the identity of the file the descriptor reached, even if another file is put at the
    // name later.
    if (appended && written != nullptr)
        *written = {before.st_dev, before.st_ino};
    return appended ? 0 : -1;
}

std::optional<OrdinaryFileFacts> OrdinaryFile(const std::wstring& path)
{
    struct stat st;
    // lstat leaves a symbolic link unfollowed, so a link gives nothing, as a FIFO or a folder
    // does.
    if (lstat(win::NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return OrdinaryFileFacts{{st.st_dev, st.st_ino}, st.st_mtime, st.st_size};
}

CSpareLock::CSpareLock(const std::wstring& sparePath)
{
    const std::string lock = win::NativePath(sparePath) + ".lock";
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | kSafeOpen, 0666);
    if (fd < 0)
        return;
    struct stat st;
    int locked = -1;
    // flock waits for the holder and is tried again only when a signal interrupts it, so a
    // non-regular lock file leaves locked at -1.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
    if (locked != 0) {
        close(fd);
        return;
    }
    fd_ = fd;
}

CSpareLock::~CSpareLock()
{
    if (fd_ >= 0)
        close(fd_);
}

int32_t AppendSpareLines(const std::wstring& path, const std::vector<std::wstring>& lines)
{
    // The lock lives until the return, so the whole append happens under it.
    const CSpareLock lock(path);
    return lock.Held() ? AppendLogLines(path, lines) : -1;
}

bool COwnLogFile::Create(const std::wstring& folder, const std::wstring& stem)
{
    Release();
    // Made under a name no recovery takes, locked, and only then given its name: no program finds it
    // unlocked while this one lives. Made as every other log is (0666 less the umask), since it may be
    // kept as one.
    const std::string prefix = win::NativePath(folder + L"/." + stem + L"_");
    std::string hidden;
    int fd = -1;
    // A name clash (EEXIST) tries other random letters, up to 100 times, while any other error
    // stops at once.
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        hidden = prefix + RandomLetters(6);
        fd = open(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | kSafeOpen, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // For hidden "Log/.TmpLog_Ab3dE9", FolderOf gives "Log", and skipping its 3 characters plus
    // "/." leaves "TmpLog_Ab3dE9.csv".
    const std::string name = hidden.substr(FolderOf(hidden).size() + 2) + ".csv";
    const std::string visible = FolderOf(hidden) + "/" + name;
    // The file is locked before it is renamed, so its visible name never shows an unlocked file,
    // and RENAME_NOREPLACE keeps an existing file at that name.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, visible.c_str(), RENAME_NOREPLACE) != 0) {
        unlink(hidden.c_str());
        close(fd);
        return false;
    }
    fd_ = fd;
    path_ = win::WidePath(visible);
    return true;
}

void COwnLogFile::Release()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

bool InUseByAProgram(const std::wstring& path)
{
    const int fd = open(win::NativePath(path).c_str(), O_RDONLY | kSafeOpen);
    if (fd < 0)
        return false;
    // Only EWOULDBLOCK counts as held; a lock this call does get is given up again by the close.
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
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
    // Any error other than EWOULDBLOCK is reported as kNoFolder.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? kHeldByAnother : kNoFolder;
    }
    fd_ = fd;
    return kTaken;
}
