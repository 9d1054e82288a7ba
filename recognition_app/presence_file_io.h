// The system calls the presence log's files are written, read and put in place with: every open refuses
// a link and never waits on a FIFO, every step is on the disk before the next, and a file that takes
// another's place is always one made new, never one that was at its name.
#pragma once
#include <fcntl.h>

#include <string>

namespace presence_io {

// O_NONBLOCK: a FIFO without a reader fails at once instead of waiting for one; O_NOFOLLOW: a link at
// the name is refused, whatever it points to.
constexpr int kSafeOpen = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool WriteAll(int fd, const std::string& bytes);
// The bytes as the whole new content of the open file, on the disk when this returns true.
bool WriteSynced(int fd, const std::string& bytes);
// The contents of the open file when it is an ordinary one of at most `limit` bytes (nothing more is
// read, however large the file is).
bool ReadOpened(int fd, std::string* bytes, size_t limit = std::string::npos);
// The same, of a file opened by its path.
bool ReadOrdinary(const std::string& path, std::string* bytes, size_t limit = std::string::npos);

std::string FolderOf(const std::string& path);
// A name made, renamed or removed in the folder is on the disk once this returns.
void SyncFolder(const std::string& path);

// What a replacement of the file is written to before it takes the file's place: "<path>.new". A crash
// may leave one; the next recovery removes it.
std::string Replacement(const std::string& path);
// The bytes in a new file at Replacement(path), on the disk: a file left at that name is removed first
// and the new one is made with O_EXCL, so a file put there (a link to someone else's) is never written.
// The open file, or -1.
int CreateReplacement(const std::string& path, const std::string& bytes);
// The replacement made by CreateReplacement takes the path's place; false (and nothing in place of the
// path's file) when the name held another file by then. Closes the file.
bool PutInPlace(int fd, const std::string& path);
// Removes the replacement when it is still the file made (one put at its name since stays); closes it.
void DiscardReplacement(int fd, const std::string& path);
// The bytes as a new file at the path, replacing what is there only once they are all on the disk.
bool ReplaceWith(const std::string& path, const std::string& bytes);

}  // namespace presence_io
