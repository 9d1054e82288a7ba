#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace win {

// A named block of memory shared between processes of one user: a file of mode 0600 in a folder where
// only the user can make names, so another user can neither take nor block the name. The folder is
// $XDG_RUNTIME_DIR when it is the user's own with no access for others, else ~/.tavik-pelano (made with
// mode 0700, and used only while it is the user's and private). The creator's object removes the name
// when it goes; processes that opened it keep their mapping until they close it. A block has one creator
// at a time: the creator holds a lock on it for its life.
class SharedMemory {
public:
    // Creates a block of `size` zeroed bytes, or takes over one whose creator has ended; nullptr while
    // another creator's block is live. Names: letters, digits, '_' and '-'.
    static std::unique_ptr<SharedMemory> Create(const std::string& name, size_t size);
    // An existing block, read-write; nullptr when there is none, or when it is not this user's, can be
    // reached by others (mode other than 0600) or, with expectedSize not 0, has another size.
    static std::unique_ptr<SharedMemory> Open(const std::string& name, size_t expectedSize = 0);
    // Where the block of that name lives for this user; empty for a bad name or when there is no private
    // folder.
    static std::string PathOf(const std::string& name);
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    // The creator's block is zeroed and its name removed also when a stop signal ends the process at
    // once (stop_signals.h). One block per process.
    void ClearOnStopSignals();

private:
    SharedMemory(std::string path, uint8_t* data, size_t size, int lockFd);

    std::string path_;
    uint8_t* data_;
    size_t size_;
    int lockFd_;  // the creator's: its lock marks the block live; -1 for a reader
};

}  // namespace win
