#include "shared_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstring>

namespace win {

namespace {

bool ValidName(const std::string& name)
{
    if (name.empty() || name.size() > 200)
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
            return false;
    return true;
}

std::string ObjectName(const std::string& name) { return "/" + name + "." + std::to_string(getuid()); }

uint8_t* Map(int fd, size_t size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

// What a stop signal clears: set once by ClearOnStopSignals, read by the handler only.
char gStopObject[256];
volatile uint8_t* gStopData = nullptr;
size_t gStopSize = 0;

void OnStopSignal(int signal)
{
    for (size_t i = 0; i < gStopSize; ++i)
        gStopData[i] = 0;
    shm_unlink(gStopObject);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

}  // namespace

SharedMemory::SharedMemory(std::string objectName, uint8_t* data, size_t size, int lockFd)
    : objectName_(std::move(objectName)), data_(data), size_(size), lockFd_(lockFd)
{
}

std::unique_ptr<SharedMemory> SharedMemory::Create(const std::string& name, size_t size)
{
    if (!ValidName(name) || size == 0)
        return nullptr;
    std::string object = ObjectName(name);
    int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // A live creator holds the lock: its block is neither taken over nor removed.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return nullptr;
    }
    uint8_t* data = nullptr;
    if (fchmod(fd, 0600) == 0 && ftruncate(fd, 0) == 0 && ftruncate(fd, off_t(size)) == 0)
        data = Map(fd, size);
    if (!data) {
        shm_unlink(object.c_str());
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<SharedMemory>(new SharedMemory(object, data, size, fd));
}

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name, size_t expectedSize)
{
    if (!ValidName(name))
        return nullptr;
    std::string object = ObjectName(name);
    int fd = shm_open(object.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0)
        return nullptr;
    struct stat st;
    uint8_t* data = nullptr;
    size_t size = 0;
    if (fstat(fd, &st) == 0 && st.st_size > 0 && st.st_uid == getuid() && (st.st_mode & 0777) == 0600 &&
        (expectedSize == 0 || uint64_t(st.st_size) == expectedSize)) {
        size = size_t(st.st_size);
        data = Map(fd, size);
    }
    close(fd);
    if (!data)
        return nullptr;
    return std::unique_ptr<SharedMemory>(new SharedMemory(object, data, size, -1));
}

void SharedMemory::ClearOnStopSignals()
{
    if (lockFd_ < 0 || objectName_.size() >= sizeof gStopObject)
        return;
    std::memcpy(gStopObject, objectName_.c_str(), objectName_.size() + 1);
    gStopData = data_;
    gStopSize = size_;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

SharedMemory::~SharedMemory()
{
    if (lockFd_ >= 0) {
        if (gStopData == data_) {
            for (int signal : {SIGINT, SIGTERM, SIGHUP})
                std::signal(signal, SIG_DFL);
            gStopData = nullptr;
            gStopSize = 0;
        }
        std::memset(data_, 0, size_);
        shm_unlink(objectName_.c_str());
        close(lockFd_);
    }
    munmap(data_, size_);
}

}  // namespace win
