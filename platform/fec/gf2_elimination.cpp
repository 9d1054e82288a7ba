/*
 * Solves linear equations over GF(2), each equation a row of bits, 64 unknowns to a word. Rows are
 * filled with Set and AddRow. Reduce then runs Gauss-Jordan elimination in place, logging each row
 * addition as (from, to). SolvedBy names the row that holds an unknown alone, and OpsFor walks the
 * log backwards to find the fewest logged additions and input rows that produce the chosen rows.
 */
#include "gf2_elimination.h"

#include <algorithm>

namespace fec {

// words_ rounds up, so 65 unknowns take 2 words a row; pivotOf_ starts at -1, meaning no pivot.
Gf2Elimination::Gf2Elimination(uint32_t equations, uint32_t unknowns)
    : equations_(equations), unknowns_(unknowns), words_((unknowns + 63) / 64), bits_(size_t{equations} * words_, 0),
      pivotOf_(unknowns, -1)
{
}

void Gf2Elimination::Set(uint32_t equation, uint32_t unknown)
{
    // Unknown 70 sets bit 6 of word 1.
    Row(equation)[unknown / 64] |= uint64_t{1} << (unknown % 64);
}

void Gf2Elimination::AddRow(uint32_t equation, const uint64_t* bits)
{
    // bits must hold words_ words; the row is XORed with it.
    uint64_t* row = Row(equation);
    for (uint32_t w = 0; w < words_; ++w)
        row[w] ^= bits[w];
}

void Gf2Elimination::Reduce()
{
    std::vector<uint8_t> used(equations_, 0);
    for (uint32_t u = 0; u < unknowns_; ++u) {
        // The pivot is the first unused equation with bit u set; when no unused equation has it,
        // pivotOf_[u] stays -1.
        uint32_t p = 0;
        while (p < equations_ && (used[p] || !Has(p, u)))
            ++p;
        if (p == equations_)
            continue;
        used[p] = 1;
        pivotOf_[u] = static_cast<int32_t>(p);
        // Earlier pivots' columns stay clear in p, so clearing u everywhere keeps the form reduced.
        const uint64_t* pivot = Row(p);
        for (uint32_t e = 0; e < equations_; ++e) {
            if (e == p || !Has(e, u))
                continue;
            uint64_t* row = Row(e);
            for (uint32_t w = 0; w < words_; ++w)
                row[w] ^= pivot[w];
            // Operations are logged in the order applied, which OpsFor depends on.
            ops_.push_back({p, e});
        }
    }
}

int32_t Gf2Elimination::SolvedBy(uint32_t unknown) const
{
    const int32_t p = pivotOf_[unknown];
    if (p < 0)
        return -1;
    // A pivot alone is not enough: after Reduce, a row with bits 3 and 5 is pivot of 3 yet solves
    // neither unknown.
    const uint64_t* row = Row(static_cast<uint32_t>(p));
    for (uint32_t w = 0; w < words_; ++w) {
        const uint64_t alone = w == unknown / 64 ? uint64_t{1} << (unknown % 64) : 0;
        if (row[w] != alone)
            return -1;
    }
    return p;
}

std::vector<Gf2Elimination::RowOp> Gf2Elimination::OpsFor(const std::vector<uint32_t>& equations,
                                                          std::vector<uint32_t>& reads) const
{
    // Walking back from the end: an operation matters when its target is needed from then on, and then its
    // source is needed as it stood at that time.
    std::vector<uint8_t> needed(equations_, 0);
    for (uint32_t e : equations)
        needed[e] = 1;
    std::vector<RowOp> kept;
    // For example, with ops (0→1), (1→2) and row 2 wanted, both ops are kept and reads becomes 0,
    // 1, 2.
    for (auto op = ops_.rbegin(); op != ops_.rend(); ++op)
        if (needed[op->to]) {
            kept.push_back(*op);
            needed[op->from] = 1;
        }
    std::reverse(kept.begin(), kept.end());
    reads.clear();
    // reads lists, in index order, each requested row and each row feeding a kept operation.
    for (uint32_t e = 0; e < equations_; ++e)
        if (needed[e])
            reads.push_back(e);
    return kept;
}

}  // namespace fec
