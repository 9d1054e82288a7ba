#pragma once
// Solving the sparse system a stalled LDPC decoder is left with, by inactivation: an equation with one
// unknown left makes that unknown its pivot (as peeling does); when none has, one unknown of an equation
// with the fewest left is set aside ("inactivated") and peeling goes on. Only the set-aside unknowns need
// dense elimination, on the equations peeling did not use: a system of a few hundred unknowns where plain
// Gauss-Jordan over all of them would take thousands.
//
// Like Gf2Elimination this works on the bit pattern only and yields a plan; the caller replays it on its
// symbols: (1) every pivot equation's value with the set-aside unknowns taken as zero, in pivot order;
// (2) those values added into the unused equations that hold the pivot; (3) the dense system's row
// operations (Dense()) on those; (4) the pivots again in order, now with the set-aside values.
#include "gf2_elimination.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace fec {

class Inactivation {
public:
    // Equation e holds the unknowns cols[rowStart[e] .. rowStart[e + 1]), each once.
    void Solve(const std::vector<uint32_t>& rowStart, const std::vector<uint32_t>& cols, uint32_t unknowns);

    struct Pivot {
        uint32_t unknown, equation;
    };
    // In solving order: an equation's other unknowns are earlier pivots or set aside.
    const std::vector<Pivot>& Pivots() const { return pivots_; }
    // Whether the value of Pivots()[i] depends on set-aside unknowns at all.
    bool NeedsSetAside(size_t i) const;

    // Set-aside unknowns, by their column in the dense system.
    const std::vector<uint32_t>& SetAside() const { return setAside_; }
    // The equations peeling did not use, by their row in the dense system.
    const std::vector<uint32_t>& DenseEquations() const { return denseEquations_; }
    // Rows: DenseEquations() with every pivot substituted; columns: SetAside(). Reduced.
    const Gf2Elimination& Dense() const { return *dense_; }

    // True when the equations fix the unknown's value (whatever values the free unknowns take).
    bool Determined(uint32_t unknown) const { return determined_[unknown] != 0; }
    // -1 for a pivot or an unknown no equation holds.
    int32_t SetAsideColumn(uint32_t unknown) const { return column_[unknown]; }

private:
    void Peel(const std::vector<uint32_t>& rowStart, const std::vector<uint32_t>& cols);
    void Substitute(const std::vector<uint32_t>& rowStart, const std::vector<uint32_t>& cols);
    void FindDetermined(const std::vector<uint32_t>& rowStart, const std::vector<uint32_t>& cols);

    std::vector<Pivot> pivots_;
    std::vector<uint32_t> setAside_, denseEquations_;
    std::vector<int32_t> column_;      // per unknown: its dense column, -1 when none
    std::vector<int32_t> pivotIndex_;  // per unknown: its place in pivots_, -1 when none
    std::vector<uint8_t> determined_;
    uint32_t words_ = 0;               // of a dense row
    std::vector<uint64_t> inTermsOf_;  // per pivot: the set-aside unknowns its value depends on
    std::unique_ptr<Gf2Elimination> dense_;
};

}  // namespace fec
