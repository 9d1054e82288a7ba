#pragma once
// Fault knobs of the vision engine: each fault spoils one reply (the reply header of a command, or the
// reply to block k of its data) and is then used up.
#include "le_bytes.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace camera_sim::vision {

enum class FaultKind {
    NoReply,       // no vision reply at all
    Late,          // the reply leaves value ms late
    WrongStart,    // first byte 0x7F instead of 0x7E
    HeaderLength,  // the reply header cut or padded to value bytes (13 or 15)
    Total,         // announced total off by value
    Blocks,        // announced block count off by value
    BlockLength,   // a block's length field off by value (its data unchanged)
    Empty,         // a reply of no bytes
    Status,        // refused with status value (a refused command does nothing)
    Truncate,      // detection data cut by value bytes, announced at its cut size
    Number,        // the command answers the int32 value in place of its data
};

struct Fault {
    FaultKind kind = FaultKind::NoReply;
    int code = -1;   // the command code it applies to; -1 any
    int block = -1;  // -1: the reply header; k: the reply to block k
    int32_t value = 0;
};

constexpr int anyCode = -1;
constexpr int headerReply = -1;

std::optional<FaultKind> FaultKindByName(const std::string& name);

class FaultList {
public:
    void add(const Fault& f) { faults_.push_back(f); }
    void clear() { faults_.clear(); }
    // Takes the first fault that shapes this reply (any kind but Status, Truncate and Number), if any.
    std::optional<Fault> take(uint8_t code, int block);
    // Takes the first fault of this kind for this reply, if any.
    std::optional<Fault> take(uint8_t code, int block, FaultKind kind);

private:
    std::vector<Fault> faults_;
};

}  // namespace camera_sim::vision
