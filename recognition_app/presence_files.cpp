#include "presence_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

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

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A name made, renamed or removed in the folder is on the disk once this returns.
void SyncFolder(const std::string& path)
{
    const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The bytes as the whole new content of the open file, on the disk when this returns true.
bool WriteSynced(int fd, const std::string& bytes) { return WriteAll(fd, bytes) && fsync(fd) == 0; }

// What a replacement is written to before it takes the file's place (one writer at a time: the
// file's lock is held); a crash may leave it, and the next FinishInterruptedMove removes it.
std::string Replacement(const std::string& path) { return path + ".new"; }

// The bytes as a new file at the path, replacing what is there only once they are all on the disk.
bool ReplaceWith(const std::string& path, const std::string& bytes)
{
    const std::string temporary = Replacement(path);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kSafeOpen, 0666);
    if (fd < 0)
        return false;
    const bool written = WriteSynced(fd, bytes);
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    SyncFolder(path);
    return true;
}

// The note beside a file being copied elsewhere: where the copy goes and how many bytes of the file
// it takes, after a first line no log file starts with (those are UTF-16).
std::string MoveNote(const std::string& source) { return source + ".moving"; }
const char kMoveNoteHead[] = "presence log copy";

// The file's lines copied into a new file at the target, and then the file removed: 0, else errno
// (EEXIST: the name is taken).
int CopyThenRemove(const std::string& source, const std::string& target, const std::string& bytes)
{
    // The name is claimed before the note names it, so a note never names a file of anyone else's.
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | kSafeOpen, 0666);
    if (fd < 0)
        return errno;
    char absolute[PATH_MAX];
    const std::string note = MoveNote(source);
    struct stat st;
    bool done = realpath(FolderOf(target).c_str(), absolute) != nullptr && lstat(source.c_str(), &st) == 0;
    if (done) {
        std::ostringstream where;
        where << kMoveNoteHead << '\n'
              << absolute << target.substr(FolderOf(target).size()) << '\n'
              << bytes.size() << ' ' << st.st_dev << ' ' << st.st_ino << '\n';
        done = ReplaceWith(note, where.str());
    }
    done = done && WriteSynced(fd, bytes);
    if (close(fd) != 0 || !done) {
        unlink(target.c_str());
        unlink(note.c_str());
        return EIO;
    }
    SyncFolder(target);
    // From here on the lines are in the copy: the note says so until the file is gone. The file takes
    // the note's place in one step, so no crash leaves the note without the file it speaks of.
    if (rename(source.c_str(), note.c_str()) != 0) {
        unlink(target.c_str());  // the lines stay where they were, kept once
        unlink(note.c_str());
        return EIO;
    }
    SyncFolder(source);
    unlink(note.c_str());
    SyncFolder(note);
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
            error = CopyThenRemove(source, target, bytes);
        } else if (error == 0) {
            SyncFolder(target);
            SyncFolder(source);
        }
        if (error == 0)
            return name;
        if (error != EEXIST)
            return {};
    }
    return {};
}

void FinishInterruptedMove(const std::wstring& path)
{
    const std::string source = win::NativePath(path), note = MoveNote(source);
    unlink(Replacement(source).c_str());
    unlink(Replacement(note).c_str());
    std::string said;
    if (!ReadOrdinary(note, &said))
        return;
    std::istringstream in(said);
    std::string head, target;
    size_t copied = 0;
    dev_t device = 0;
    ino_t inode = 0;
    // Without its first line the note is the file that took its place once the copy was whole; a note
    // of another file (the file was replaced by what came after the copy) has nothing left to finish.
    const bool named = std::getline(in, head) && head == kMoveNoteHead && std::getline(in, target) &&
                       (in >> copied >> device >> inode) && !target.empty();
    const std::optional<OrdinaryFileFacts> file = OrdinaryFile(path);
    std::string bytes, copy;
    if (named && file && file->identity == FileIdentity{device, inode} && ReadOrdinary(source, &bytes)) {
        if (copied <= bytes.size() && ReadOrdinary(target, &copy) && copy.size() == copied &&
            bytes.compare(0, copied, copy) == 0) {
            // The copy was whole: what came after it stays in the file (a new one, of which the note does
            // not speak), the rest is kept already; with nothing after it, the file takes the note's place.
            const bool rest = copied < bytes.size();
            if (rest ? !ReplaceWith(source, bytes.substr(copied)) : rename(source.c_str(), note.c_str()) != 0)
                return;  // the note stays for the next try
            SyncFolder(source);
        } else if (OrdinaryFile(win::WidePath(target))) {
            unlink(target.c_str());  // a part of the copy, made under the note's claim
            SyncFolder(target);
        }
    }
    unlink(note.c_str());
    SyncFolder(note);
}

CSpareLock::CSpareLock(const std::wstring& sparePath)
{
    const std::string lock = win::NativePath(sparePath) + ".lock";
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | kSafeOpen, 0666);
    if (fd < 0)
        return;
    struct stat st;
    int locked = -1;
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
    const CSpareLock lock(path);
    return lock.Held() ? AppendLogLines(path, lines) : -1;
}

bool COwnLogFile::Create(const std::wstring& folder, const std::wstring& stem)
{
    Release();
    // Made under a name no recovery takes, locked, and only then given its name: no program finds it
    // unlocked while this one lives.
    std::string hidden = win::NativePath(folder + L"/." + stem + L"_XXXXXX");
    const int fd = mkostemp(hidden.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::string name = hidden.substr(FolderOf(hidden).size() + 2) + ".csv";
    const std::string visible = FolderOf(hidden) + "/" + name;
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
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? kHeldByAnother : kNoFolder;
    }
    fd_ = fd;
    return kTaken;
}
