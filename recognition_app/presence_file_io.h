// The system calls the presence log's files are written, read and put in place with: every open refuses
// a symbolic link and never waits on a FIFO, every step is on the disk before the next, and a file that
// takes another's place is always one made new, never one that was at its name. A file is read a buffer
// of fixed size at a time, so a file of any size costs no more memory than a small one.
// A hard link at a log's name is an ordinary file like any other and is written as the log: nothing
// tells it from the log itself. Only whoever may write in the log's folder can put one there, and where
// the system protects hard links (fs.protected_hardlinks, the default) only to a file they may write
// already; the temporary files are always made new (O_EXCL), so no link of either kind is written there.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>

namespace presence_io {

// O_NONBLOCK: a FIFO without a reader fails at once instead of waiting for one; O_NOFOLLOW: a symbolic
// link at the name is refused, whatever it points to.
constexpr int kSafeOpen = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Whether two stats are of one file (at the moment they were taken: a disk mounted again may give the
// same file other numbers, so these never outlive a run).
bool SameFile(const struct stat& a, const struct stat& b);

bool WriteAll(int fd, const std::string& bytes);
bool WriteAll(int fd, const char* bytes, size_t size);
// The bytes as the whole new content of the open file, on the disk when this returns true.
bool WriteSynced(int fd, const std::string& bytes);
// The contents of the open file when it is an ordinary one of at most `limit` bytes (nothing more is
// read, however large the file is).
bool ReadOpened(int fd, std::string* bytes, size_t limit = std::string::npos);
// The same, of a file opened by its path.
bool ReadOrdinary(const std::string& path, std::string* bytes, size_t limit = std::string::npos);
// The open file's `count` bytes from `offset` on, passed on a buffer at a time; false when the file ends
// before them, a read fails or `take` refuses.
bool ReadRange(int fd, off_t offset, off_t count, const std::function<bool(const char*, size_t)>& take);
// The CRC-32 of the first `count` bytes of the open file; false when it holds fewer.
bool Checksum(int fd, off_t count, uint32_t* crc);
// Whether both open files begin with the same `count` bytes.
bool SameStart(int one, int other, off_t count);
// The open file's `count` bytes from `offset` on appended to `to`, on the disk when this returns true.
bool CopyRange(int from, off_t offset, off_t count, int to);

// Letters and digits no other call is likely to give: the unique part of a new file's name.
std::string RandomLetters(size_t count);

std::string FolderOf(const std::string& path);
// A name made, renamed or removed in the folder is on the disk once this returns.
void SyncFolder(const std::string& path);

// What a replacement of the file is written to before it takes the file's place: "<path>.new". A crash
// may leave one; the next recovery removes it.
std::string Replacement(const std::string& path);
// A new file at Replacement(path) filled by `fill` and on the disk: a file left at that name is removed
// first and the new one is made with O_EXCL, so a file put there (a link to someone else's) is never
// written. The open file, or -1.
int CreateReplacement(const std::string& path, const std::function<bool(int fd)>& fill);
// The replacement made by CreateReplacement takes the path's place; false (and nothing in place of the
// path's file) when the name held another file by then. Closes the file.
bool PutInPlace(int fd, const std::string& path);
// Removes the replacement when it is still the file made (one put at its name since stays); closes it.
void DiscardReplacement(int fd, const std::string& path);
// A new file at the path filled by `fill`, replacing what is there only once it is all on the disk.
bool ReplaceWith(const std::string& path, const std::function<bool(int fd)>& fill);

}  // namespace presence_io
