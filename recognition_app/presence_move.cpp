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

// A folder that logs are copied into holds a mark of its own (a hidden file of random letters), which
// goes wherever the folder's disk goes. A note names it, so a start tells the folder the copy went
// into from a bare folder at the same path (the mount point of a disk that is away) or from another
// folder put at that path.
const char kFolderMark[] = ".presence_mark";
constexpr size_t kMarkLetters = 16;

bool IsMark(const std::string& text)
{
    return text.size() == kMarkLetters &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The folder's mark; empty when it has none.
std::string MarkOf(int dir)
{
    const int fd = openat(dir, kFolderMark, O_RDONLY | kSafeOpen);
    std::string text;
    if (fd >= 0 && ReadOpened(fd, &text, kMarkLetters + 1) && !text.empty() && text.back() == '\n')
        text.pop_back();
    if (fd >= 0)
        close(fd);
    return IsMark(text) ? text : "";
}

// The folder's mark, made when it has none; empty when none can be made.
std::string MarkFolder(int dir, const std::string& folder)
{
    std::string mark = MarkOf(dir);
    if (!mark.empty())
        return mark;
    mark = RandomLetters(kMarkLetters);
    return ReplaceWith(folder + "/" + kFolderMark, [&](int fd) { return WriteAll(fd, mark + "\n"); }) ? mark : "";
}

// The note beside a file being copied elsewhere, after a first line no log file starts with (those are
// UTF-16): the copy's name in the folder it goes into, how many bytes of the file it takes, that
// folder's path, the CRC-32 of those bytes and the folder's mark. Anyone who can write beside the file
// can write a note too, so the next start follows a note only as far as the files show that the
// program made the copy it names. The note is written under its replacement's name first and takes its
// place once the copy's name is claimed, so a crash before leaves the replacement, which names the
// claimed (empty) copy for the next start to remove.
std::string MoveNote(const std::string& source) { return source + ".moving"; }
const char kMoveNoteHead[] = "presence log copy";
// A note is a few short lines: its first, a file name, a count, a folder's path, a checksum, a mark.
constexpr size_t kMaxNoteBytes = sizeof kMoveNoteHead + NAME_MAX + 24 + PATH_MAX + 12 + kMarkLetters + 1;

struct MoveNoteFacts {
    std::string name;
    off_t copied = 0;
    std::string folder;           // empty in the note of the earliest form, which named it by its device
    std::optional<uint32_t> crc;  // nothing in notes of the forms before
    std::string mark;             // empty in those, or when the folder could hold none
};

std::string WriteMoveNote(const MoveNoteFacts& facts)
{
    std::ostringstream note;
    note << kMoveNoteHead << '\n'
         << facts.name << '\n'
         << facts.copied << '\n'
         << facts.folder << '\n'
         << *facts.crc << '\n';
    if (!facts.mark.empty())
        note << facts.mark << '\n';
    return note.str();
}

// The numbers of a line of decimal numbers each after a single space; nothing for any other line.
std::optional<std::vector<uintmax_t>> Numbers(const std::string& line)
{
    std::vector<uintmax_t> numbers;
    for (size_t at = 0; at <= line.size(); ++at) {
        const size_t end = std::min(line.find(' ', at), line.size());
        if (end == at || end - at > 19 || !std::all_of(line.begin() + long(at), line.begin() + long(end), [](char c) {
                return c >= '0' && c <= '9';
            }))
            return std::nullopt;
        numbers.push_back(std::stoull(line.substr(at, end - at)));
        at = end;
    }
    return numbers;
}

// Nothing for a note of another form. One the earliest version wrote gives the count followed by six
// device and inode numbers, which a disk mounted again may have changed: they are not used. Those the
// version before wrote end with the folder's path.
std::optional<MoveNoteFacts> ReadMoveNote(const std::string& text)
{
    std::istringstream in(text);
    std::string head, counts;
    MoveNoteFacts facts;
    if (!std::getline(in, head) || head != kMoveNoteHead || !std::getline(in, facts.name) || !std::getline(in, counts))
        return std::nullopt;
    const std::optional<std::vector<uintmax_t>> numbers = Numbers(counts);
    if (!numbers || (numbers->size() != 1 && numbers->size() != 7) || numbers->front() > uintmax_t(kMaxLogBytes))
        return std::nullopt;
    facts.copied = off_t(numbers->front());
    if (numbers->size() == 1) {
        if (!std::getline(in, facts.folder) || facts.folder.empty() || facts.folder[0] != '/')
            return std::nullopt;
        if (std::string crc; std::getline(in, crc)) {
            const std::optional<std::vector<uintmax_t>> sum = Numbers(crc);
            if (!sum || sum->size() != 1 || sum->front() > UINT32_MAX)
                return std::nullopt;
            facts.crc = uint32_t(sum->front());
            if (std::getline(in, facts.mark) && !IsMark(facts.mark))
                return std::nullopt;
        }
    }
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

// Where the note's move went, as the folder's mark tells (the spare in the user's data folder serves
// every program folder). Only looked at, never read or changed.
enum class Went {
    kHere,           // into this folder
    kAnotherFolder,  // into another program folder that is there now: its program finishes it
    kAway,           // into a folder that is not there now (renamed, or its disk not mounted)
};
Went WhereTheMoveWent(const MoveNoteFacts& said, int dir)
{
    if (said.folder.empty() || (!said.mark.empty() && MarkOf(dir) == said.mark))
        return Went::kHere;
    struct stat named, ours;
    const bool there = stat(said.folder.c_str(), &named) == 0 && S_ISDIR(named.st_mode);
    const bool isOurs = there && fstat(dir, &ours) == 0 && SameFile(named, ours);
    if (said.mark.empty())  // a note of a form before the mark
        return there && !isOurs ? Went::kAnotherFolder : Went::kHere;
    if (!there || isOurs)  // this folder without the mark: a bare folder where the disk is mounted
        return Went::kAway;
    const int other = open(said.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool marked = other >= 0 && MarkOf(other) == said.mark;
    if (other >= 0)
        close(other);
    return marked ? Went::kAnotherFolder : Went::kAway;
}

// Whether the other folder holds the copy as the move left it (a file of its name no larger than the
// note says): its program finishes the move. Otherwise the copy is nowhere (removed as a part, or never
// made), and no note naming some folder keeps the file from every start for good.
bool CopyThere(const MoveNoteFacts& said)
{
    struct stat copy;
    const int other = open(said.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool there = other >= 0 && fstatat(other, said.name.c_str(), &copy, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(copy.st_mode) && copy.st_size <= said.copied;
    if (other >= 0)
        close(other);
    return there;
}

// The file's `size` bytes (open as `from`, their CRC-32 `crc`) copied into a new file of that name in
// the folder, and then the file removed: 0, else errno (EEXIST: the name is taken).
int CopyThenRemove(const std::string& source, int from, off_t size, uint32_t crc, const std::string& folder,
                   const std::string& name)
{
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    const std::string note = MoveNote(source);
    const std::string said = WriteMoveNote({name, size, ResolvedPath(folder), crc, MarkFolder(dir, folder)});
    const int pending = CreateReplacement(note, [&](int fd) { return WriteAll(fd, said); });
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
    const bool named = PutInPlace(pending, note);
    const bool done = named && CopyRange(from, 0, size, fd);
    if (close(fd) != 0 || !done) {
        // The note goes only with the part copy it names, and one that stays is named, so the next start
        // finds what is left.
        if (unlinkat(dir, name.c_str(), 0) == 0)
            unlink(note.c_str());
        else if (!named)
            ReplaceWith(note, [&](int out) { return WriteAll(out, said); });
        close(dir);
        return EIO;
    }
    fsync(dir);
    // From here on the lines are in the copy: the note says so until the file is gone.
    if (unlink(source.c_str()) != 0) {
        // The lines stay where they were, kept once.
        if (unlinkat(dir, name.c_str(), 0) == 0)
            unlink(note.c_str());
        close(dir);
        return EIO;
    }
    close(dir);
    SyncFolder(source);
    unlink(note.c_str());
    SyncFolder(note);
    return 0;
}

// A file the program cannot show to be its own is moved out of the way unread, beside any set aside
// before, so no later start follows it and the user can see what it held; the path it is at now, and
// whether it moved.
std::pair<std::string, bool> SetAside(const std::string& path)
{
    for (int n = 1; n < 1000; ++n) {
        const std::string aside = path + (n == 1 ? "" : "_" + std::to_string(n)) + ".untrusted";
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            SyncFolder(path);
            return {aside, true};
        }
        if (errno != EEXIST)
            break;
    }
    return {path, false};
}

// What is done with a note once the files it speaks of have been looked at.
enum class NoteEnd {
    kDone,      // what the crash left is put right, or there was nothing left to put right
    kLeft,      // the files could not be changed this time, or the move went into a folder not here
    kSetAside,  // the files do not show that the program made the copy the note names
};

// Whether the file (open as `file`, `held` bytes long) still holds all the note's copy took from it:
// by the checksum the note gives, or, in a note of a form before, by the bytes of the copy (open as
// `copy`) when it is whole. A copy changed since it was made does not make the file's lines kept.
bool StillHolds(int file, off_t held, const MoveNoteFacts& said, int copy)
{
    uint32_t crc = 0;
    if (held < said.copied)
        return false;
    return said.crc ? Checksum(file, said.copied, &crc) && crc == *said.crc : SameStart(file, copy, said.copied);
}

// What a crash left of a copy the note speaks of, in this folder, put right: told by the copy's name
// and the bytes of the copy and of the file. A file of any size is read a buffer at a time.
NoteEnd FinishCopy(const std::string& source, const MoveNoteFacts& said, int dir)
{
    const int fd = openat(dir, said.name.c_str(), O_RDONLY | kSafeOpen);
    if (fd < 0)  // ENOENT: removed as a part before the crash
        return errno == ENOENT ? NoteEnd::kDone : NoteEnd::kSetAside;
    struct stat copy, file;
    if (fstat(fd, &copy) != 0 || !S_ISREG(copy.st_mode) || copy.st_size > said.copied) {
        close(fd);
        return NoteEnd::kSetAside;
    }
    const int from = open(source.c_str(), O_RDONLY | kSafeOpen);
    const off_t held = from >= 0 && fstat(from, &file) == 0 && S_ISREG(file.st_mode) ? file.st_size : 0;
    // Only what the file itself still holds is taken off it or removed, so nothing is lost whatever the
    // note says.
    if (copy.st_size == said.copied) {
        const bool holds = from >= 0 && StillHolds(from, held, said, fd);
        close(fd);
        // What came after the copy stays in the file, the rest is kept already.
        const bool cut =
            !holds ||
            (held > said.copied
                 ? ReplaceWith(source, [&](int to) { return CopyRange(from, said.copied, held - said.copied, to); })
                 : unlink(source.c_str()) == 0);
        if (from >= 0)
            close(from);
        if (!cut)
            return NoteEnd::kLeft;
        if (holds)
            SyncFolder(source);
        return NoteEnd::kDone;  // taken off the file now, or already, or the file went after the copy was whole
    }
    // A part of the copy: removed only while the file holds its bytes and it is still the file read.
    const bool holds = held >= copy.st_size && SameStart(from, fd, copy.st_size);
    close(fd);
    if (from >= 0)
        close(from);
    struct stat now;
    if ((!holds && copy.st_size != 0) || fstatat(dir, said.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(now, copy))
        return NoteEnd::kSetAside;
    if (unlinkat(dir, said.name.c_str(), 0) != 0)
        return NoteEnd::kLeft;
    fsync(dir);
    return NoteEnd::kDone;
}

// A note whose facts are read: finished here, or left to the folder the move went into while the file
// is there to wait for it (once the file is gone, the copy was whole).
NoteEnd FollowNote(const std::string& source, const MoveNoteFacts& said, int dir)
{
    if (!IsLogName(said.name))
        return NoteEnd::kSetAside;
    const Went went = WhereTheMoveWent(said, dir);
    if (went == Went::kHere)
        return FinishCopy(source, said, dir);
    struct stat file;
    const bool waits = lstat(source.c_str(), &file) == 0 && (went == Went::kAway || CopyThere(said));
    return waits ? NoteEnd::kLeft : NoteEnd::kDone;
}

// A replacement of the note that a crash left before it took the note's place names a copy claimed in
// the folder and left empty: removed, and the replacement with it (it is no note yet), unless the move
// went into a folder not here or another folder's program finishes it: then both stay (kLeft).
NoteEnd RemoveUnnamedCopy(const std::string& note, int dir, std::string* folder)
{
    std::string said;
    const std::optional<MoveNoteFacts> facts =
        ReadOrdinary(Replacement(note), &said, kMaxNoteBytes) ? ReadMoveNote(said) : std::nullopt;
    if (facts && IsLogName(facts->name)) {
        const Went went = WhereTheMoveWent(*facts, dir);
        if (went == Went::kAway || (went == Went::kAnotherFolder && CopyThere(*facts))) {
            *folder = facts->folder;
            return NoteEnd::kLeft;
        }
        struct stat copy;
        if (went == Went::kHere && fstatat(dir, facts->name.c_str(), &copy, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(copy.st_mode) && copy.st_size == 0 && unlinkat(dir, facts->name.c_str(), 0) == 0)
            fsync(dir);
    }
    unlink(Replacement(note).c_str());
    return NoteEnd::kDone;
}

}  // namespace

std::wstring MoveLogFile(const std::wstring& path, const std::wstring& folder, const std::wstring& stem)
{
    struct stat st;
    const std::string source = win::NativePath(path);
    if (lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    int from = -1;
    off_t size = 0;
    uint32_t crc = 0;
    std::wstring moved;
    for (int n = 1; n < 10000; ++n) {
        const std::wstring name = stem + (n == 1 ? L"" : L"_" + std::to_wstring(n)) + L".csv";
        const std::string target = win::NativePath(folder + L"/" + name);
        int error = 0;
        if (from < 0)
            error = renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        // Another file system, or one that cannot rename without replacing: copied to a new file instead.
        if (from < 0 && (error == EXDEV || error == EINVAL)) {
            from = open(source.c_str(), O_RDONLY | kSafeOpen);
            struct stat opened;
            if (from < 0 || fstat(from, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size > kMaxLogBytes)
                break;
            size = opened.st_size;
            if (!Checksum(from, size, &crc))
                break;
        }
        if (from >= 0) {
            error = CopyThenRemove(source, from, size, crc, win::NativePath(folder), win::NativePath(name));
        } else if (error == 0) {
            SyncFoldersOf(target, source);
        }
        if (error == 0)
            moved = name;
        if (error != EEXIST)
            break;
    }
    if (from >= 0)
        close(from);
    return moved;
}

InterruptedMove FinishInterruptedMove(const std::wstring& path, const std::wstring& folder)
{
    const std::string source = win::NativePath(path), note = MoveNote(source);
    const int dir = open(win::NativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return {false, {}, {}};
    // What a crash left of the making of the folder's mark (one left of a cut of the file goes with the
    // cut a start makes again).
    unlinkat(dir, Replacement(kFolderMark).c_str(), 0);
    std::string wentTo;
    NoteEnd end = RemoveUnnamedCopy(note, dir, &wentTo);
    struct stat st;
    if (end == NoteEnd::kDone && lstat(note.c_str(), &st) == 0) {
        // A note longer than a note can be is not read at all.
        std::string said;
        const std::optional<MoveNoteFacts> facts =
            ReadOrdinary(note, &said, kMaxNoteBytes) ? ReadMoveNote(said) : std::nullopt;
        end = facts ? FollowNote(source, *facts, dir) : NoteEnd::kSetAside;
        if (end == NoteEnd::kLeft)
            wentTo = facts->folder.empty() ? win::NativePath(folder) : facts->folder;
        if (end == NoteEnd::kDone) {
            unlink(note.c_str());
            SyncFolder(note);
        }
    }
    close(dir);
    if (end == NoteEnd::kLeft)
        return {false, {}, win::WidePath(wentTo)};
    if (end == NoteEnd::kDone)
        return {true, {}, {}};
    const auto [at, moved] = SetAside(note);
    return {moved, win::WidePath(at), {}};
}

std::wstring SetFileAside(const std::wstring& path) { return win::WidePath(SetAside(win::NativePath(path)).first); }
