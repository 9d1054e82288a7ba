#include "symbol_xor.h"

#include <cstring>

namespace fec {

// Built for AVX2 as well as the baseline; the loader picks what the processor has.
__attribute__((target_clones("avx2", "default"))) void XorInto(uint8_t* dst, const uint8_t* src, size_t size)
{
    size_t i = 0;
    // Word-wide through memcpy so unaligned symbols stay well-defined; the compiler widens it further.
    for (; i + 8 <= size; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, dst + i, 8);
        std::memcpy(&b, src + i, 8);
        a ^= b;
        std::memcpy(dst + i, &a, 8);
    }
    for (; i < size; ++i)
        dst[i] ^= src[i];
}

}  // namespace fec
