#pragma once
// The table of malformed packets camera_sim can put into a stream, each made from a real packet of the
// stream (renumbered with a sequence of its own, so that it never takes a real block's place).
#include "frame.h"

#include <optional>
#include <string>

namespace camera_sim::media {

// Names: empty, one_byte, header_only (16 bytes), oversize (1401 bytes), blk_num_zero, blk_len_zero,
// blk_len_long, bad_sum, ext_short, bad_magic, bad_resolution, bad_payload_type, fec_seed,
// fec_object_size, fec_left_degree, fec_symbol_size, fec_k, fec_repair, fec_symbol_id.
bool IsMalformedName(const std::string& name);
// The malformed packet made from `sample`; nothing for an unknown name.
std::optional<Bytes> MalformedPacket(const std::string& name, Bytes sample, uint16_t sequence);

}  // namespace camera_sim::media
