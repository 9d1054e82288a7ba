#include "ldpc_matrix.h"

#include "ldpc_prng.h"

#include <algorithm>

namespace fec {

bool LdpcParamsValid(uint32_t k, uint32_t repair, uint32_t leftDegree, uint32_t seed)
{
    if (k == 0 || repair == 0 || k > kMaxSymbols || repair > kMaxSymbols - k)
        return false;
    // A column needs leftDegree distinct rows; fewer rows would make the draw below spin for ever.
    if (leftDegree < kMinLeftDegree || leftDegree > repair)
        return false;
    return seed >= 1 && seed <= kPrngMaxSeed;
}

bool BuildLdpcMatrix(uint32_t k, uint32_t repair, uint32_t leftDegree, uint32_t seed, LdpcMatrix& out)
{
    out = LdpcMatrix{};
    if (!LdpcParamsValid(k, repair, leftDegree, seed))
        return false;
    out.k = k;
    out.repair = repair;
    out.rows.assign(repair, {});
    auto& rows = out.rows;
    // Rows hold about leftDegree * k / repair columns; room for a few more saves regrowing.
    for (auto& row : rows)
        row.reserve((leftDegree * k + repair - 1) / repair + 3);
    ParkMiller rng(seed);

    // Columns are filled in order, so a row holds the current column exactly when it was added last.
    auto holdsCurrent = [&rows](uint32_t row, uint32_t col) { return !rows[row].empty() && rows[row].back() == col; };

    // The list of row slots spreads the ones evenly; slots before t are used up.
    const uint32_t total = leftDegree * k;
    std::vector<uint32_t> u(total);
    for (uint32_t h = 0; h < total; ++h)
        u[h] = h % repair;
    uint32_t t = 0;
    for (uint32_t j = 0; j < k; ++j) {
        for (uint32_t d = 0; d < leftDegree; ++d) {
            bool slotLeft = false;
            for (uint32_t i = t; i < total; ++i) {
                if (!holdsCurrent(u[i], j)) {
                    slotLeft = true;
                    break;
                }
            }
            if (slotLeft) {
                uint32_t i;
                do {
                    i = t + rng.rand(total - t);
                } while (holdsCurrent(u[i], j));
                rows[u[i]].push_back(j);
                u[i] = u[t];
                ++t;
            } else {
                uint32_t i;
                do {
                    i = rng.rand(repair);
                } while (holdsCurrent(i, j));
                rows[i].push_back(j);
            }
        }
    }

    // Every row gets at least two source columns where two exist.
    for (uint32_t i = 0; i < repair; ++i) {
        if (rows[i].empty())
            rows[i].push_back(rng.rand(k));
        if (rows[i].size() == 1 && k > 1) {
            uint32_t c;
            do {
                c = rng.rand(k);
            } while (c == rows[i][0]);
            rows[i].push_back(c);
        }
    }
    return true;
}

}  // namespace fec
