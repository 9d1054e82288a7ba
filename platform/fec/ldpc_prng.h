#pragma once
// The Park-Miller "minimal standard" generator that both ends of an LDPC-Staircase code draw the parity
// check matrix from; every value must match the peer's bit for bit, so nothing here may change.
#include <cstdint>

namespace fec {

constexpr uint32_t kPrngModulus = 0x7FFFFFFF;  // 2^31 - 1
constexpr uint32_t kPrngMaxSeed = kPrngModulus - 1;

class ParkMiller {
public:
    explicit ParkMiller(uint32_t seed) : state_(seed) {}

    uint32_t next()
    {
        state_ = static_cast<uint32_t>(uint64_t{16807} * state_ % kPrngModulus);
        return state_;
    }

    // An integer in 0 .. maxv - 1, computed in double precision as the standard's reference does.
    uint32_t rand(uint32_t maxv)
    {
        next();
        return static_cast<uint32_t>(static_cast<double>(maxv) * static_cast<double>(state_) /
                                     static_cast<double>(kPrngModulus));
    }

    uint32_t state() const { return state_; }

private:
    uint32_t state_;
};

}  // namespace fec
