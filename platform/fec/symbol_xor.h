#pragma once
// dst ^= src over size bytes: the one arithmetic operation of the codec, kept apart so it can be tuned.
#include <cstddef>
#include <cstdint>

namespace fec {

void XorInto(uint8_t* dst, const uint8_t* src, size_t size);

}  // namespace fec
