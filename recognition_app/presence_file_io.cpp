#include "presence_file_io.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace presence_io {

namespace {

// What a file is read and copied through, whatever its size.
constexpr size_t kBufferBytes = 65536;

// Whether the name holds the open file (not one put at it since).
bool Holds(const std::string& path, int fd)
{
    struct stat there, mine;
    return lstat(path.c_str(), &there) == 0 && fstat(fd, &mine) == 0 && SameFile(there, mine);
}

}  // namespace

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool WriteAll(int fd, const std::string& bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }

bool WriteAll(int fd, const char* bytes, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, bytes + done, size - done);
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
    char buffer[kBufferBytes];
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

bool ReadRange(int fd, off_t offset, off_t count, const std::function<bool(const char*, size_t)>& take)
{
    char buffer[kBufferBytes];
    for (off_t done = 0; done < count;) {
        const ssize_t n = pread(fd, buffer, size_t(std::min<off_t>(count - done, sizeof buffer)), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !take(buffer, size_t(n)))
            return false;
        done += n;
    }
    return true;
}

bool Checksum(int fd, off_t count, uint32_t* crc)
{
    uLong sum = crc32_z(0, Z_NULL, 0);
    if (!ReadRange(fd, 0, count, [&](const char* bytes, size_t n) {
            sum = crc32_z(sum, reinterpret_cast<const Bytef*>(bytes), n);
            return true;
        }))
        return false;
    *crc = uint32_t(sum);
    return true;
}

bool SameStart(int one, int other, off_t count)
{
    char theirs[kBufferBytes];
    off_t at = 0;
    return ReadRange(one, 0, count, [&](const char* bytes, size_t n) {
        size_t got = 0;
        const bool read = ReadRange(other, at, off_t(n), [&](const char* part, size_t m) {
            std::memcpy(theirs + got, part, m);
            got += m;
            return true;
        });
        at += off_t(n);
        return read && std::memcmp(theirs, bytes, n) == 0;
    });
}

bool CopyRange(int from, off_t offset, off_t count, int to)
{
    return ReadRange(from, offset, count, [&](const char* bytes, size_t n) { return WriteAll(to, bytes, n); }) &&
           fsync(to) == 0;
}

std::string RandomLetters(size_t count)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string letters;
    while (letters.size() < count)
        letters += kChars[random() % (sizeof kChars - 1)];
    return letters;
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

int CreateReplacement(const std::string& path, const std::function<bool(int fd)>& fill)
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
    if (fd >= 0 && !(fill(fd) && fsync(fd) == 0)) {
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

bool ReplaceWith(const std::string& path, const std::function<bool(int fd)>& fill)
{
    const int fd = CreateReplacement(path, fill);
    return fd >= 0 && PutInPlace(fd, path);
}

}  // namespace presence_io
