// The files of the presence log, which hold lines nobody else keeps: only ordinary files are written
// or moved (a FIFO, a device, a symbolic link or a folder at the name counts as a file that refuses, and
// never blocks; a hard link is an ordinary file, see presence_file_io.h), an append is whole or not at all, and the Log folder belongs to the one program that holds
// its lock. A spare file that several programs write is appended to, cut back and moved only under its
// own lock, and a file of a program's own is locked while the program lives, so that no line is lost or
// kept twice whatever the programs do at once.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// Which file an append reached, to tell it from one put at its name later.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Appends the lines (UTF-16LE, CR LF, no mark) in one write to the ordinary file, made when missing.
// 0, or -1 when the name holds anything else or the write is refused, in which case the file is cut
// back to its length before the append, so no line is torn and a retry writes each line once.
int32_t AppendLogLines(const std::wstring& path, const std::vector<std::wstring>& lines,
                       FileIdentity* written = nullptr);

struct OrdinaryFileFacts {
    FileIdentity identity;
    time_t modified = 0;
    off_t size = 0;
};
// The ordinary file at the path, not followed through a link; nothing for anything else or no file.
std::optional<OrdinaryFileFacts> OrdinaryFile(const std::wstring& path);

// The lock of a spare file that several programs share (a lock file beside it, "<spare>.lock"): held
// while one appends, cuts back or moves it. Waits for the holder; Held() is false when the lock file
// cannot be had (the folder gone or read-only, something else at its name).
class CSpareLock {
public:
    explicit CSpareLock(const std::wstring& sparePath);
    ~CSpareLock();
    CSpareLock(const CSpareLock&) = delete;
    CSpareLock& operator=(const CSpareLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
// AppendLogLines to a spare file under its lock: -1 also when the lock cannot be had.
int32_t AppendSpareLines(const std::wstring& path, const std::vector<std::wstring>& lines);

// A log file of a program's own in a folder, "<stem>_<unique>.csv", made new and locked for as long as
// the object lives, so that the program that recovers leftovers knows it is in use (a crash gives the
// lock up).
class COwnLogFile {
public:
    COwnLogFile() = default;
    COwnLogFile(const COwnLogFile&) = delete;
    COwnLogFile& operator=(const COwnLogFile&) = delete;
    ~COwnLogFile() { Release(); }
    // Makes the file in the folder; false when it cannot be made.
    bool Create(const std::wstring& folder, const std::wstring& stem);
    void Release();
    bool Held() const { return fd_ >= 0; }
    const std::wstring& path() const { return path_; }

private:
    int fd_ = -1;
    std::wstring path_;
};
// Whether a program that lives holds the file's lock (a COwnLogFile of its own).
bool InUseByAProgram(const std::wstring& path);

// An exclusive lock on a folder, given up when the object goes or the process ends in any way, so a
// crashed program leaves nothing locked.
class CFolderLock {
public:
    CFolderLock() = default;
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;
    ~CFolderLock() { Release(); }
    enum Take { kTaken, kHeldByAnother, kNoFolder };
    // Takes the lock without waiting (kTaken also when this object holds it already).
    Take TryTake(const std::wstring& folder);
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
