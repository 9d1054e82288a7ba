#include "presence_file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace presence_io {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the name holds the open file (not one put at it since).
bool Holds(const std::string& path, int fd)
{
    struct stat there, mine;
    return lstat(path.c_str(), &there) == 0 && fstat(fd, &mine) == 0 && SameFile(there, mine);
}

}  // namespace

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

bool WriteSynced(int fd, const std::string& bytes) { return WriteAll(fd, bytes) && fsync(fd) == 0; }

bool ReadOpened(int fd, std::string* bytes, size_t limit)
{
    struct stat st;
    bool read_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uintmax_t(st.st_size) <= limit;
    char buffer[65536];
    for (ssize_t n = 0; read_ && (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        // A file that grew past the limit while it was read is not read further either.
        read_ = n > 0 && bytes->size() + size_t(n) <= limit;
        if (read_)
            bytes->append(buffer, size_t(n));
    }
    return read_;
}

bool ReadOrdinary(const std::string& path, std::string* bytes, size_t limit)
{
    const int fd = open(path.c_str(), O_RDONLY | kSafeOpen);
    if (fd < 0)
        return false;
    const bool read_ = ReadOpened(fd, bytes, limit);
    close(fd);
    return read_;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolder(const std::string& path)
{
    const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

std::string Replacement(const std::string& path) { return path + ".new"; }

int CreateReplacement(const std::string& path, const std::string& bytes)
{
    const std::string temporary = Replacement(path);
    // Whoever can write in the folder can put a file at the name again between the removal and the
    // open: the open then fails, and the name is cleared once more, a few times at most.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 10; ++tries) {
        unlink(temporary.c_str());
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | kSafeOpen, 0666);
        if (fd < 0 && errno != EEXIST)
            return -1;
    }
    if (fd >= 0 && !WriteSynced(fd, bytes)) {
        DiscardReplacement(fd, path);
        return -1;
    }
    return fd;
}

bool PutInPlace(int fd, const std::string& path)
{
    const std::string temporary = Replacement(path);
    bool placed = Holds(temporary, fd) && rename(temporary.c_str(), path.c_str()) == 0;
    // Another file put at the temporary name since it was checked came in place of the path's file: that
    // name goes again, so nothing is ever written through it.
    if (placed && !Holds(path, fd)) {
        unlink(path.c_str());
        placed = false;
    }
    if (!placed && Holds(temporary, fd))
        unlink(temporary.c_str());
    close(fd);
    if (placed)
        SyncFolder(path);
    return placed;
}

void DiscardReplacement(int fd, const std::string& path)
{
    if (Holds(Replacement(path), fd))
        unlink(Replacement(path).c_str());
    close(fd);
}

bool ReplaceWith(const std::string& path, const std::string& bytes)
{
    const int fd = CreateReplacement(path, bytes);
    return fd >= 0 && PutInPlace(fd, path);
}

}  // namespace presence_io
