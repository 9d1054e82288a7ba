#include "shared_memory.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "stop_signals.h"

namespace win {

namespace {

// The folder of the blocks in the home folder, when the system gives the user no runtime folder.
constexpr const char* kOwnFolder = ".tavik-pelano";

bool ValidName(const std::string& name)
{
    if (name.empty() || name.size() > 200)
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
            return false;
    return true;
}

// A folder where only this user can make names, open; -1 when it is not one: owned by the user, a
// folder itself (not a link to one), with no access for group or others.
int OpenPrivateFolder(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_uid != getuid() || (st.st_mode & 077) != 0)) {
        close(fd);
        fd = -1;
    }
    return fd;
}

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    struct passwd entry, *found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// The path of the user's block folder: the runtime folder the system made for the user alone, else a
// folder of the user's own in the home folder, made when missing. Empty when neither is private. A
// folder in a place every user can write to could have been made first by another user.
std::string FolderPath()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        if (int fd = OpenPrivateFolder(runtime); fd >= 0) {
            close(fd);
            return runtime;
        }
    }
    const std::string home = HomeFolder();
    if (home.empty())
        return {};
    const std::string own = home + "/" + kOwnFolder;
    mkdir(own.c_str(), 0700);
    int fd = OpenPrivateFolder(own);
    if (fd < 0)
        return {};
    close(fd);
    return own;
}

uint8_t* Map(int fd, size_t size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

// What a stop signal that ends the process clears: set once by ClearOnStopSignals, read by the handler
// only.
char gStopPath[4096];
volatile uint8_t* gStopData = nullptr;
size_t gStopSize = 0;

void ClearStopBlock()
{
    for (size_t i = 0; i < gStopSize; ++i)
        gStopData[i] = 0;
    unlink(gStopPath);
}

}  // namespace

SharedMemory::SharedMemory(std::string path, uint8_t* data, size_t size, int lockFd)
    : path_(std::move(path)), data_(data), size_(size), lockFd_(lockFd)
{
}

std::string SharedMemory::PathOf(const std::string& name)
{
    if (!ValidName(name))
        return {};
    const std::string folder = FolderPath();
    return folder.empty() ? std::string() : folder + "/" + name;
}

std::unique_ptr<SharedMemory> SharedMemory::Create(const std::string& name, size_t size)
{
    const std::string path = PathOf(name);
    if (path.empty() || size == 0)
        return nullptr;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // A live creator holds the lock: its block is neither taken over nor removed.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return nullptr;
    }
    struct stat st;
    uint8_t* data = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && fchmod(fd, 0600) == 0 &&
        ftruncate(fd, 0) == 0 && ftruncate(fd, off_t(size)) == 0)
        data = Map(fd, size);
    if (!data) {
        unlink(path.c_str());
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<SharedMemory>(new SharedMemory(path, data, size, fd));
}

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name, size_t expectedSize)
{
    const std::string path = PathOf(name);
    if (path.empty())
        return nullptr;
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    uint8_t* data = nullptr;
    size_t size = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_uid == getuid() &&
        (st.st_mode & 0777) == 0600 && (expectedSize == 0 || uint64_t(st.st_size) == expectedSize)) {
        size = size_t(st.st_size);
        data = Map(fd, size);
    }
    close(fd);
    if (!data)
        return nullptr;
    return std::unique_ptr<SharedMemory>(new SharedMemory(path, data, size, -1));
}

void SharedMemory::ClearOnStopSignals()
{
    if (lockFd_ < 0 || path_.size() >= sizeof gStopPath)
        return;
    std::memcpy(gStopPath, path_.c_str(), path_.size() + 1);
    gStopData = data_;
    gStopSize = size_;
    AtStopSignalEnd(ClearStopBlock);
}

SharedMemory::~SharedMemory()
{
    if (lockFd_ >= 0) {
        if (gStopData == data_) {
            ForgetAtStopSignalEnd(ClearStopBlock);
            gStopData = nullptr;
            gStopSize = 0;
        }
        std::memset(data_, 0, size_);
        unlink(path_.c_str());
        close(lockFd_);
    }
    munmap(data_, size_);
}

}  // namespace win
