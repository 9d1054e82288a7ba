#include "presence_move.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "native_path.h"
#include "presence_file_io.h"

using namespace presence_io;

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A rename is on the disk once both folders are; a rename within one folder waits on the disk once.
void SyncFoldersOf(const std::string& one, const std::string& other)
{
    struct stat first, second;
    const bool same = stat(FolderOf(one).c_str(), &first) == 0 && stat(FolderOf(other).c_str(), &second) == 0 &&
                      SameFile(first, second);
    SyncFolder(one);
    if (!same)
        SyncFolder(other);
}

// The note beside a file being copied elsewhere, after a first line no log file starts with (those are
// UTF-16): the copy's name in the folder it goes into, how many bytes of the file it takes, and that
// folder's path. Anyone who can write beside the file can write a note too, so the next start follows a
// note only as far as the files show that the program made the copy it names. The note is written under
// its replacement's name first and takes its place once the copy's name is claimed, so a crash before
// leaves the replacement, which names the claimed (empty) copy for the next start to remove.
std::string MoveNote(const std::string& source) { return source + ".moving"; }
const char kMoveNoteHead[] = "presence log copy";
// A note is a few short lines: its first, a file name and a count, a folder's path.
constexpr size_t kMaxNoteBytes = sizeof kMoveNoteHead + NAME_MAX + 24 + PATH_MAX;

struct MoveNoteFacts {
    std::string name;
    size_t copied = 0;
    std::string folder;  // empty in the note of the earlier form, which named the folder by its device
};

std::string WriteMoveNote(const MoveNoteFacts& facts)
{
    std::ostringstream note;
    note << kMoveNoteHead << '\n' << facts.name << '\n' << facts.copied << '\n' << facts.folder << '\n';
    return note.str();
}

// Nothing for a note of another form. One the earlier version wrote gives the count followed by six
// device and inode numbers, which a disk mounted again may have changed: they are not used.
std::optional<MoveNoteFacts> ReadMoveNote(const std::string& text)
{
    std::istringstream in(text);
    std::string head, counts;
    MoveNoteFacts facts;
    if (!std::getline(in, head) || head != kMoveNoteHead || !std::getline(in, facts.name) || !std::getline(in, counts))
        return std::nullopt;
    std::istringstream numbers(counts);
    unsigned long long identity;
    int identities = 0;
    if (!(numbers >> facts.copied))
        return std::nullopt;
    while (numbers >> identity)
        ++identities;
    if (!numbers.eof() || (identities != 0 && identities != 6))
        return std::nullopt;
    if (identities == 0 && (!std::getline(in, facts.folder) || facts.folder.empty() || facts.folder[0] != '/'))
        return std::nullopt;
    if (!(in >> std::ws).eof())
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

// The folder's path as a note gives it; empty when it cannot be resolved.
std::string ResolvedPath(const std::string& folder)
{
    char* resolved = realpath(folder.c_str(), nullptr);
    const std::string path = resolved != nullptr ? resolved : "";
    std::free(resolved);
    return path;
}

// Whether the note's move went into another program folder that is there now and holds the copy as
// the move left it (the spare in the user's data folder serves every program folder): its program
// finishes it. Only looked at, never read or changed.
bool IntoAnotherFolder(const MoveNoteFacts& said, int dir)
{
    struct stat named, ours, copy;
    if (said.folder.empty() || stat(said.folder.c_str(), &named) != 0 || !S_ISDIR(named.st_mode) ||
        fstat(dir, &ours) != 0 || SameFile(named, ours))
        return false;
    const int other = open(said.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool there = other >= 0 && fstatat(other, said.name.c_str(), &copy, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(copy.st_mode) && uintmax_t(copy.st_size) <= said.copied;
    if (other >= 0)
        close(other);
    return there;
}

// The file's lines copied into a new file of that name in the folder, and then the file removed: 0, else
// errno (EEXIST: the name is taken).
int CopyThenRemove(const std::string& source, const std::string& folder, const std::string& name,
                   const std::string& bytes)
{
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    const std::string note = MoveNote(source);
    const int pending = CreateReplacement(note, WriteMoveNote({name, bytes.size(), ResolvedPath(folder)}));
    if (pending < 0) {
        close(dir);
        return EIO;
    }
    const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | kSafeOpen, 0666);
    if (fd < 0) {
        const int error = errno;
        DiscardReplacement(pending, note);
        close(dir);
        return error;
    }
    // The claim is on the disk before the note names it.
    fsync(dir);
    bool done = PutInPlace(pending, note);
    done = done && WriteSynced(fd, bytes);
    if (close(fd) != 0 || !done) {
        unlinkat(dir, name.c_str(), 0);
        close(dir);
        unlink(note.c_str());
        return EIO;
    }
    fsync(dir);
    // From here on the lines are in the copy: the note says so until the file is gone.
    if (unlink(source.c_str()) != 0) {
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

// A note the program cannot show to be its own is moved out of the way unread, beside any set aside
// before, so no later start follows it and the user can see what it said; the path it is at now, and
// whether it moved.
std::pair<std::string, bool> SetAside(const std::string& note)
{
    for (int n = 1; n < 1000; ++n) {
        const std::string aside = note + (n == 1 ? "" : "_" + std::to_string(n)) + ".untrusted";
        if (renameat2(AT_FDCWD, note.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            SyncFolder(note);
            return {aside, true};
        }
        if (errno != EEXIST)
            break;
    }
    return {note, false};
}

// What is done with a note once the files it speaks of have been looked at.
enum class NoteEnd {
    kDone,      // what the crash left is put right, or there was nothing left to put right
    kLeft,      // the files could not be changed this time, or the move is another folder's
    kSetAside,  // the files do not show that the program made the copy the note names
};

// What a crash left of a copy the note speaks of, in the folder the copy went into, put right: told by
// the copy's name in that folder and the bytes of the copy and of the file.
NoteEnd FinishCopy(const std::string& source, const MoveNoteFacts& said, int dir)
{
    if (!IsLogName(said.name))
        return NoteEnd::kSetAside;
    const int fd = openat(dir, said.name.c_str(), O_RDONLY | kSafeOpen);
    if (fd < 0 && errno == ENOENT)  // removed as a part one before the crash, or made in another folder
        return IntoAnotherFolder(said, dir) ? NoteEnd::kLeft : NoteEnd::kDone;
    if (fd < 0)
        return NoteEnd::kSetAside;
    std::string copy, bytes;
    struct stat read_;
    const bool readWhole = ReadOpened(fd, &copy, said.copied) && fstat(fd, &read_) == 0;
    close(fd);
    if (!readWhole)
        return NoteEnd::kSetAside;
    // Only what the file itself still holds is taken off it or removed, so nothing is lost whatever the
    // note says.
    const bool held = ReadOrdinary(source, &bytes) && bytes.compare(0, copy.size(), copy) == 0;
    if (copy.size() == said.copied) {
        if (!held)  // taken off the file already, or the file went after the copy was whole
            return NoteEnd::kDone;
        // What came after the copy stays in the file, the rest is kept already.
        const bool rest = copy.size() < bytes.size();
        if (rest ? !ReplaceWith(source, bytes.substr(copy.size())) : unlink(source.c_str()) != 0)
            return NoteEnd::kLeft;
        SyncFolder(source);
        return NoteEnd::kDone;
    }
    // A part of the copy: removed only while the file holds its bytes and it is still the file read.
    struct stat now;
    if ((!held && !copy.empty()) || fstatat(dir, said.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(now, read_))
        return NoteEnd::kSetAside;
    if (unlinkat(dir, said.name.c_str(), 0) != 0)
        return NoteEnd::kLeft;
    fsync(dir);
    return NoteEnd::kDone;
}

// A replacement of the note that a crash left before it took the note's place names a copy claimed in
// the folder and left empty: removed, unless that copy is another folder's (false: left to its program).
// The replacement goes in any case; it is no note yet.
bool RemoveUnnamedCopy(const std::string& note, int dir)
{
    std::string said;
    const std::optional<MoveNoteFacts> facts =
        ReadOrdinary(Replacement(note), &said, kMaxNoteBytes) ? ReadMoveNote(said) : std::nullopt;
    if (facts && IsLogName(facts->name)) {
        if (IntoAnotherFolder(*facts, dir))
            return false;
        struct stat copy;
        if (fstatat(dir, facts->name.c_str(), &copy, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(copy.st_mode) &&
            copy.st_size == 0 && unlinkat(dir, facts->name.c_str(), 0) == 0)
            fsync(dir);
    }
    unlink(Replacement(note).c_str());
    return true;
}

}  // namespace

std::wstring MoveLogFile(const std::wstring& path, const std::wstring& folder, const std::wstring& stem)
{
    struct stat st;
    const std::string source = win::NativePath(path);
    if (lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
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

InterruptedMove FinishInterruptedMove(const std::wstring& path, const std::wstring& folder)
{
    const std::string source = win::NativePath(path), note = MoveNote(source);
    const int dir = open(win::NativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return {false, {}};
    unlink(Replacement(source).c_str());
    NoteEnd end = RemoveUnnamedCopy(note, dir) ? NoteEnd::kDone : NoteEnd::kLeft;
    struct stat st;
    if (end == NoteEnd::kDone && lstat(note.c_str(), &st) == 0) {
        // A note longer than a note can be is not read at all.
        std::string said;
        const std::optional<MoveNoteFacts> facts =
            ReadOrdinary(note, &said, kMaxNoteBytes) ? ReadMoveNote(said) : std::nullopt;
        end = facts ? FinishCopy(source, *facts, dir) : NoteEnd::kSetAside;
        if (end == NoteEnd::kDone) {
            unlink(note.c_str());
            SyncFolder(note);
        }
    }
    close(dir);
    if (end != NoteEnd::kSetAside)
        return {end == NoteEnd::kDone, {}};
    const auto [at, moved] = SetAside(note);
    return {moved, win::WidePath(at)};
}
