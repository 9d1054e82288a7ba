/*
 * Turns the fault names used on the control line into kinds, and hands queued faults to the engine
 * one at a time. Faults stay in the order they were added. Each take removes and returns the first
 * fault that matches the command code (or anyCode) and the reply (headerReply or a block index),
 * so a fault spoils a single reply. Status, Truncate and Number faults are taken by kind where the
 * command runs, so the general take skips them.
 */
#include "vision_faults.h"

namespace camera_sim::vision {

std::optional<FaultKind> FaultKindByName(const std::string& name)
{
    static const std::pair<const char*, FaultKind> names[] = {
        {"no_reply", FaultKind::NoReply},
        {"late", FaultKind::Late},
        {"wrong_start", FaultKind::WrongStart},
        {"header_length", FaultKind::HeaderLength},
        {"total", FaultKind::Total},
        {"blocks", FaultKind::Blocks},
        {"block_length", FaultKind::BlockLength},
        {"empty", FaultKind::Empty},
        {"status", FaultKind::Status},
        {"truncate", FaultKind::Truncate},
        {"number", FaultKind::Number},
    };
    // An unknown name gives nullopt, which the control line answers with "err unknown fault".
    for (const auto& [n, k] : names)
        if (name == n)
            return k;
    return std::nullopt;
}

std::optional<Fault> FaultList::take(uint8_t code, int block)
{
    // Erasing the match is what uses the fault up; the next equal fault in the list waits for the
    // next matching reply.
    for (auto it = faults_.begin(); it != faults_.end(); ++it)
        if (it->kind != FaultKind::Status && it->kind != FaultKind::Truncate && it->kind != FaultKind::Number &&
            (it->code == anyCode || it->code == code) && it->block == block) {
            Fault f = *it;
            faults_.erase(it);
            return f;
        }
    return std::nullopt;
}

std::optional<Fault> FaultList::take(uint8_t code, int block, FaultKind kind)
{
    for (auto it = faults_.begin(); it != faults_.end(); ++it)
        if (it->kind == kind && (it->code == anyCode || it->code == code) && it->block == block) {
            Fault f = *it;
            faults_.erase(it);
            return f;
        }
    return std::nullopt;
}

}  // namespace camera_sim::vision
