#pragma once
// The parity check matrix H = (H1 | H2) of an LDPC-Staircase code. H1 is drawn from the seed; H2 is the
// staircase (row i holds repair columns k + i and, for i > 0, k + i - 1) and is never stored.
#include <cstdint>
#include <vector>

namespace fec {

struct LdpcMatrix {
    uint32_t k = 0;       // source symbols (left columns)
    uint32_t repair = 0;  // repair symbols = rows
    // Source columns of each row of H1, in the order they were drawn.
    std::vector<std::vector<uint32_t>> rows;
};

// Limits the codec accepts; anything outside is refused before a matrix is drawn.
constexpr uint32_t kMaxSymbols = 65535;  // symbol ids travel as 16-bit numbers
constexpr uint32_t kMinLeftDegree = 3;

// True when (k, repair, leftDegree, seed) describe a buildable code.
bool LdpcParamsValid(uint32_t k, uint32_t repair, uint32_t leftDegree, uint32_t seed);

// Draws H1; false (and an empty matrix) for parameters LdpcParamsValid refuses.
bool BuildLdpcMatrix(uint32_t k, uint32_t repair, uint32_t leftDegree, uint32_t seed, LdpcMatrix& out);

}  // namespace fec
