#pragma once
// A JPEG of 138 bytes whose frame header claims 16384 x 5461 pixels and that holds no pixel data: a
// camera that sends it makes a decoder that trusts the header allocate and clear some 268 MB per frame.
#include <cstdint>
#include <string>
#include <vector>

namespace suite {

inline std::vector<uint8_t> ClaimingJpeg()
{
    std::string hex = "ffd8ffdb004300";
    for (int i = 0; i < 64; ++i)  // the quantisation table: all ones
        hex += "01";
    hex += "ffc0000b081555400001011100ffc400260001000000000000000000000000000000001001000000"
           "00000000000000000000000000ffda0008010100003f0000000000";
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace suite
