#pragma once
// Gauss-Jordan elimination over GF(2) on the bit pattern of a set of equations, kept apart from the symbol
// data: the reduction is cheap (64 unknowns a word), the symbols are not, so the caller first learns which
// unknowns the equations fix and only then replays the row operations those need on its symbols.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fec {

class Gf2Elimination {
public:
    Gf2Elimination(uint32_t equations, uint32_t unknowns);

    void Set(uint32_t equation, uint32_t unknown);
    // Adds a whole row of bits (one bit per unknown, 64 a word) into the equation.
    void AddRow(uint32_t equation, const uint64_t* bits);

    // Reduces the system: every unknown that can be a pivot gets one equation that holds it alone among the
    // pivots. Call once.
    void Reduce();

    // The equation that holds `unknown` and nothing else after Reduce, or -1 when the system leaves it free.
    int32_t SolvedBy(uint32_t unknown) const;
    // The equation that holds `unknown` as its pivot after Reduce, -1 for none; in its reduced form it
    // holds besides that only unknowns no equation is the pivot of.
    int32_t PivotOf(uint32_t unknown) const { return pivotOf_[unknown]; }
    const uint64_t* RowBits(uint32_t equation) const { return Row(equation); }

    struct RowOp {
        uint32_t from, to;  // equation `to` += equation `from`
    };
    // The row operations that yield the given equations' final form, in order, and (out) the original
    // equations they read: replaying these on the right-hand sides of `reads` gives those equations' values.
    std::vector<RowOp> OpsFor(const std::vector<uint32_t>& equations, std::vector<uint32_t>& reads) const;

private:
    uint64_t* Row(uint32_t e) { return bits_.data() + size_t{e} * words_; }
    const uint64_t* Row(uint32_t e) const { return bits_.data() + size_t{e} * words_; }
    bool Has(uint32_t e, uint32_t u) const { return (Row(e)[u / 64] >> (u % 64)) & 1; }

    uint32_t equations_, unknowns_, words_;
    std::vector<uint64_t> bits_;
    std::vector<int32_t> pivotOf_;  // per unknown: its pivot equation, -1 for none
    std::vector<RowOp> ops_;
};

}  // namespace fec
