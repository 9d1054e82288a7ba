#include "presence_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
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

// The whole contents of the open file when it is an ordinary one, and which file that is.
bool ReadOpened(int fd, std::string* bytes, FileIdentity* identity = nullptr)
{
    struct stat st;
    bool read_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (read_ && identity != nullptr)
        *identity = {st.st_dev, st.st_ino};
    char buffer[65536];
    for (ssize_t n = 0; read_ && (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        read_ = n > 0;
        if (read_)
            bytes->append(buffer, size_t(n));
    }
    return read_;
}

// The whole contents of an ordinary file, opened without following a link or waiting on a FIFO.
bool ReadOrdinary(const std::string& path, std::string* bytes)
{
    const int fd = open(path.c_str(), O_RDONLY | kSafeOpen);
    if (fd < 0)
        return false;
    const bool read_ = ReadOpened(fd, bytes);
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

// A rename is on the disk once both folders are; a rename within one folder waits on the disk once.
void SyncFoldersOf(const std::string& one, const std::string& other)
{
    struct stat first, second;
    const bool same = stat(FolderOf(one).c_str(), &first) == 0 && stat(FolderOf(other).c_str(), &second) == 0 &&
                      first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    SyncFolder(one);
    if (!same)
        SyncFolder(other);
}

// Six letters or digits no other call is likely to give: the unique part of a new file's name.
std::string UniqueSuffix()
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string suffix;
    for (int i = 0; i < 6; ++i)
        suffix += kChars[random() % (sizeof kChars - 1)];
    return suffix;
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

// The note beside a file being copied elsewhere, after a first line no log file starts with (those are
// UTF-16): the copy's name in the folder it goes into, how many bytes of the file it takes, and which
// file, folder and copy the move is about, each taken from the open file itself when the copy was
// claimed. Anyone who can write beside the file can write a note too, so the next start follows a
// note only as far as these show that the program made the copy it names.
std::string MoveNote(const std::string& source) { return source + ".moving"; }
const char kMoveNoteHead[] = "presence log copy";

struct MoveNoteFacts {
    std::string name;
    size_t copied = 0;
    FileIdentity source, folder, copy;
};

std::string WriteMoveNote(const MoveNoteFacts& facts)
{
    std::ostringstream note;
    note << kMoveNoteHead << '\n'
         << facts.name << '\n'
         << facts.copied << ' ' << facts.source.device << ' ' << facts.source.inode << ' ' << facts.folder.device << ' '
         << facts.folder.inode << ' ' << facts.copy.device << ' ' << facts.copy.inode << '\n';
    return note.str();
}

// Nothing for a note of another form (one an earlier version wrote names its copy by a path).
std::optional<MoveNoteFacts> ReadMoveNote(const std::string& text)
{
    std::istringstream in(text);
    std::string head;
    MoveNoteFacts facts;
    if (!std::getline(in, head) || head != kMoveNoteHead || !std::getline(in, facts.name) ||
        !(in >> facts.copied >> facts.source.device >> facts.source.inode >> facts.folder.device >>
          facts.folder.inode >> facts.copy.device >> facts.copy.inode) ||
        !(in >> std::ws).eof())
        return std::nullopt;
    return facts;
}

// A name MoveLogFile gives a log in the folder itself: no path, no hidden name, no link to follow.
bool IsLogName(const std::string& name)
{
    const std::string suffix = ".csv";
    if (name.size() <= suffix.size() || name.size() > NAME_MAX ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    return std::all_of(name.begin(), name.end() - long(suffix.size()),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The file's lines copied into a new file of that name in the folder, and then the file removed: 0, else
// errno (EEXIST: the name is taken).
int CopyThenRemove(const std::string& source, const std::string& folder, const std::string& name,
                   const std::string& bytes)
{
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    // The name is claimed before the note names it, so a note never names a file of anyone else's.
    const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | kSafeOpen, 0666);
    if (fd < 0) {
        const int error = errno;
        close(dir);
        return error;
    }
    const std::string note = MoveNote(source);
    struct stat from, into, copy;
    bool done = lstat(source.c_str(), &from) == 0 && fstat(dir, &into) == 0 && fstat(fd, &copy) == 0 &&
                ReplaceWith(note, WriteMoveNote({name,
                                                 bytes.size(),
                                                 {from.st_dev, from.st_ino},
                                                 {into.st_dev, into.st_ino},
                                                 {copy.st_dev, copy.st_ino}}));
    done = done && WriteSynced(fd, bytes);
    if (close(fd) != 0 || !done) {
        unlinkat(dir, name.c_str(), 0);
        close(dir);
        unlink(note.c_str());
        return EIO;
    }
    fsync(dir);
    // From here on the lines are in the copy: the note says so until the file is gone. The file takes
    // the note's place in one step, so no crash leaves the note without the file it speaks of.
    if (rename(source.c_str(), note.c_str()) != 0) {
        unlinkat(dir, name.c_str(), 0);  // the lines stay where they were, kept once
        close(dir);
        unlink(note.c_str());
        return EIO;
    }
    close(dir);
    SyncFolder(source);
    unlink(note.c_str());
    SyncFolder(note);
    return 0;
}

// A note the program cannot show to be its own is moved out of the way unread, so no later start
// follows it and the user can see what it said; the path it is at now.
std::string SetAside(const std::string& note)
{
    const std::string aside = note + ".untrusted";
    if (rename(note.c_str(), aside.c_str()) != 0)
        return note;
    SyncFolder(note);
    return aside;
}

// What is done with a note once the files it speaks of have been looked at.
enum class NoteEnd {
    kDone,      // what the crash left is put right, or there was nothing left to put right
    kTryAgain,  // the files could not be changed this time
    kSetAside,  // the files do not show that the program made the copy the note names
};

// What a crash left of a copy the note speaks of, in the folder the copy went into, put right.
NoteEnd FinishCopy(const std::string& source, const std::string& note, const MoveNoteFacts& said, int dir)
{
    struct stat folder;
    if (!IsLogName(said.name) || fstat(dir, &folder) != 0 || FileIdentity{folder.st_dev, folder.st_ino} != said.folder)
        return NoteEnd::kSetAside;
    const std::optional<OrdinaryFileFacts> file = OrdinaryFile(win::WidePath(source));
    const bool sameFile = file && file->identity == said.source;
    const int fd = openat(dir, said.name.c_str(), O_RDONLY | kSafeOpen);
    if (fd < 0)  // the copy was removed as a part one before the crash, or its making failed
        return errno == ENOENT && sameFile ? NoteEnd::kDone : NoteEnd::kSetAside;
    std::string copy, bytes;
    FileIdentity copyIdentity;
    const bool read_ = ReadOpened(fd, &copy, &copyIdentity);
    close(fd);
    if (!read_ || copyIdentity != said.copy || copy.size() > said.copied)
        return NoteEnd::kSetAside;
    const bool whole = copy.size() == said.copied;
    if (!sameFile)  // the file was cut back after a whole copy, and the crash came before the note went
        return whole ? NoteEnd::kDone : NoteEnd::kSetAside;
    // Only what the file itself still holds is taken off it or removed, so nothing is lost whatever the
    // note says.
    if (!ReadOrdinary(source, &bytes) || bytes.compare(0, copy.size(), copy) != 0)
        return NoteEnd::kSetAside;
    if (whole) {
        // What came after the copy stays in the file (a new one, of which the note does not speak), the
        // rest is kept already; with nothing after it, the file takes the note's place.
        const bool rest = copy.size() < bytes.size();
        if (rest ? !ReplaceWith(source, bytes.substr(copy.size())) : rename(source.c_str(), note.c_str()) != 0)
            return NoteEnd::kTryAgain;
        SyncFolder(source);
        return NoteEnd::kDone;
    }
    // A part of the copy, made under the note's claim: still that file, so no other is removed.
    struct stat now;
    if (fstatat(dir, said.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        FileIdentity{now.st_dev, now.st_ino} != said.copy)
        return NoteEnd::kSetAside;
    if (unlinkat(dir, said.name.c_str(), 0) != 0)
        return NoteEnd::kTryAgain;
    fsync(dir);
    return NoteEnd::kDone;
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
            error = CopyThenRemove(source, win::NativePath(folder), win::NativePath(name), bytes);
        } else if (error == 0) {
            SyncFoldersOf(target, source);
        }
        if (error == 0)
            return name;
        if (error != EEXIST)
            return {};
    }
    return {};
}

std::wstring FinishInterruptedMove(const std::wstring& path, const std::wstring& folder)
{
    const std::string source = win::NativePath(path), note = MoveNote(source);
    unlink(Replacement(source).c_str());
    unlink(Replacement(note).c_str());
    struct stat st;
    if (lstat(note.c_str(), &st) != 0)
        return {};
    std::string said;
    if (!ReadOrdinary(note, &said))
        return win::WidePath(SetAside(note));
    // Without its first line the note is the file that took its place once the copy was whole.
    NoteEnd end = NoteEnd::kDone;
    if (said.rfind(std::string(kMoveNoteHead) + '\n', 0) == 0) {
        const std::optional<MoveNoteFacts> facts = ReadMoveNote(said);
        const int dir = open(win::NativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        end = facts && dir >= 0 ? FinishCopy(source, note, *facts, dir) : NoteEnd::kSetAside;
        if (dir >= 0)
            close(dir);
    }
    if (end == NoteEnd::kSetAside)
        return win::WidePath(SetAside(note));
    if (end == NoteEnd::kDone) {
        unlink(note.c_str());
        SyncFolder(note);
    }
    return {};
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
    // unlocked while this one lives. Made as every other log is (0666 less the umask), since it may be
    // kept as one.
    const std::string prefix = win::NativePath(folder + L"/." + stem + L"_");
    std::string hidden;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        hidden = prefix + UniqueSuffix();
        fd = open(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | kSafeOpen, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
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
