// Moving a log file into the Log folder, and finishing a move a crash cut short. A move to another file
// system is a copy under a note beside the file ("<file>.moving"); the note names the copy by its name in
// the Log folder and says how many bytes it takes (and their checksum) and which Log folder it went into
// (its path and the mark the folder holds, Log/.presence_mark). What a crash leaves is told apart by what
// survives a disk that comes back under another device number (a USB disk, a loop or network mount,
// another order of disks): the names in the program's own folder and the bytes themselves, never device
// or inode numbers.
#pragma once
#include <sys/types.h>

#include <string>

// A file larger than this is no presence log (a busy door for years writes less): it is not copied or
// read, and a note that speaks of more is not followed.
constexpr off_t kMaxLogBytes = off_t(1) << 30;

// Moves the ordinary file into the folder as <stem>.csv, or <stem>_2.csv, ... when taken, never over
// another file (the stem of letters, digits and '_'); copied and then removed when the folder is on
// another file system, under the note until the file is gone, so a crash in between leaves what
// FinishInterruptedMove puts right. Each step is on the disk (fsync) before the next; the file is copied
// a buffer at a time, and not at all when larger than kMaxLogBytes. The name given, or empty when nothing
// was moved.
std::wstring MoveLogFile(const std::wstring& path, const std::wstring& folder, const std::wstring& stem);

// What FinishInterruptedMove came to.
struct InterruptedMove {
    // No note is left beside the file: it may be moved now. A note that stays (the files could not be
    // changed this time, the move went into a folder that is not there now or into another program
    // folder, or the note could not be set aside) keeps the file where it is, so its lines are neither
    // lost nor kept twice.
    bool fileFree = true;
    // Where a note the program cannot show to be its own is now (set aside, or where it stays); empty
    // when there was none.
    std::wstring untrusted;
    // The folder the move went into, when the note stays for it (a start that finds that folder as the
    // move left it finishes the move); empty otherwise.
    std::wstring unfinishedIn;
};
// A copy into the folder that a crash interrupted before the file was removed, put right under the
// file's lock: the lines the copy holds whole are taken off the file, a copy left part-written (or empty)
// is removed. The note is outside input: it is followed only to a file of its name in the folder (not
// through a link), a note of at most a few lines is read, and only what the file itself still holds is
// taken off it or removed. Any other note is set aside unfollowed, beside any set aside before. A note
// whose folder is not the one the copy went into (its disk away, or another put at its path: the mark the
// folder holds tells) stays, and the file with it, until that folder is back.
InterruptedMove FinishInterruptedMove(const std::wstring& path, const std::wstring& folder);

// Moves the file out of the way unread, as "<path>.untrusted" (or "<path>_2.untrusted", ...); the path
// it is at now (the old one when it could not be moved).
std::wstring SetFileAside(const std::wstring& path);
