// Wire data the tests build from parts.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace qlx_test {

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace qlx_test
