// The files of the presence log, which hold lines nobody else keeps: only ordinary files are written
// or moved (a FIFO, a device, a link or a folder at the name counts as a file that refuses, and never
// blocks), an append is whole or not at all, and the Log folder belongs to the one program that holds
// its lock.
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

// Moves the ordinary file into the folder as <stem>.csv, or <stem>_2.csv, ... when taken, never over
// another file; copied and then removed when the folder is on another file system. The name given, or
// empty when nothing was moved.
std::wstring MoveLogFile(const std::wstring& path, const std::wstring& folder, const std::wstring& stem);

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
