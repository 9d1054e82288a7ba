/*
 * Plans the solution of a sparse GF(2) system given as row lists, on bit patterns only. Peel makes
 * an equation with one active unknown that unknown's pivot and, when none has one, sets an unknown
 * aside. Substitute writes every pivot in terms of the set-aside unknowns and builds the dense
 * system from the equations peeling left unused. Gf2Elimination reduces that system, and
 * FindDetermined then finds which unknowns no free dense column reaches. Solve must run these in
 * this order, because each pass reads the vectors the one before it filled.
 */
#include "inactivation.h"

#include <algorithm>

namespace fec {

namespace {

constexpr uint32_t kNone = UINT32_MAX;
enum : uint8_t { kActive, kPivot, kSetAside };

void XorWords(uint64_t* into, const uint64_t* from, uint32_t words)
{
    for (uint32_t w = 0; w < words; ++w)
        into[w] ^= from[w];
}

}  // namespace

void Inactivation::Solve(const std::vector<uint32_t>& rowStart, const std::vector<uint32_t>& cols, uint32_t unknowns)
{
    pivots_.clear();
    setAside_.clear();
    denseEquations_.clear();
    // Every per-unknown table is sized afresh, so one object can plan systems of different sizes;
    // -1 and 0 hold until the passes below set them.
    column_.assign(unknowns, -1);
    pivotIndex_.assign(unknowns, -1);
    determined_.assign(unknowns, 0);
    Peel(rowStart, cols);
    Substitute(rowStart, cols);
    dense_->Reduce();
    FindDetermined(rowStart, cols);
}

void Inactivation::Peel(const std::vector<uint32_t>& rowStart, const std::vector<uint32_t>& cols)
{
    const uint32_t equations = static_cast<uint32_t>(rowStart.size() - 1);
    const uint32_t unknowns = static_cast<uint32_t>(column_.size());
    // Transposes the rows by counting sort: colStart first holds each column's count one place to
    // the right, and the prefix sum turns those counts into start offsets. Example: cols {0,2,0}
    // over 3 unknowns give [0,2,0,1], then starts [0,2,2,3].
    std::vector<uint32_t> colStart(unknowns + 1, 0), colRows(cols.size());
    for (uint32_t c : cols)
        ++colStart[c + 1];
    for (uint32_t u = 0; u < unknowns; ++u)
        colStart[u + 1] += colStart[u];
    std::vector<uint32_t> fill(colStart.begin(), colStart.end() - 1);
    for (uint32_t e = 0; e < equations; ++e)
        for (uint32_t at = rowStart[e]; at < rowStart[e + 1]; ++at)
            colRows[fill[cols[at]]++] = e;

    // weight: the active unknowns an unused equation still holds; degree: the unused equations that hold
    // an unknown.
    std::vector<uint32_t> weight(equations), degree(unknowns), ones, twos;
    std::vector<uint8_t> used(equations, 0), state(unknowns, kActive);
    for (uint32_t u = 0; u < unknowns; ++u)
        degree[u] = colStart[u + 1] - colStart[u];
    for (uint32_t e = 0; e < equations; ++e) {
        // Every equation whose weight is not one goes on twos, including longer and empty ones.
        // Both stacks are checked only when popped, since weights drop after pushing.
        weight[e] = rowStart[e + 1] - rowStart[e];
        (weight[e] == 1 ? ones : twos).push_back(e);
    }
    // Each unused equation holding u loses one weight and is queued again at one or two. A new
    // pivot's own equation is already marked used, so it is skipped.
    auto leave = [&](uint32_t u, uint8_t to) {
        state[u] = to;
        for (uint32_t at = colStart[u]; at < colStart[u + 1]; ++at) {
            const uint32_t e = colRows[at];
            if (used[e])
                continue;
            if (--weight[e] == 1)
                ones.push_back(e);
            else if (weight[e] == 2)
                twos.push_back(e);
        }
    };
    // Picks the active unknown that the most unused equations hold (the first on a tie), so
    // setting it aside lowers as many weights as it can. For a weight-one equation this is its
    // only active unknown.
    auto activeIn = [&](uint32_t e) {
        uint32_t best = kNone;
        for (uint32_t at = rowStart[e]; at < rowStart[e + 1]; ++at)
            if (const uint32_t u = cols[at]; state[u] == kActive && (best == kNone || degree[u] > degree[best]))
                best = u;
        return best;
    };
    for (;;) {
        while (!ones.empty()) {
            const uint32_t e = ones.back();
            ones.pop_back();
            // A stale entry: either the equation is already used, or another pivot took its last
            // active unknown and left it at zero, in which case it stays unused.
            if (used[e] || weight[e] != 1)
                continue;
            const uint32_t u = activeIn(e);
            used[e] = 1;
            for (uint32_t at = rowStart[e]; at < rowStart[e + 1]; ++at)
                --degree[cols[at]];
            pivotIndex_[u] = static_cast<int32_t>(pivots_.size());
            pivots_.push_back({u, e});
            leave(u, kPivot);
        }
        // Stalled: an equation with the fewest active unknowns gives up the one most equations hold, so
        // that it, and as many others as may be, come nearer to one.
        uint32_t e = kNone;
        while (!twos.empty() && e == kNone) {
            const uint32_t t = twos.back();
            twos.pop_back();
            if (!used[t] && weight[t] == 2)
                e = t;
        }
        if (e == kNone)
            for (uint32_t t = 0; t < equations; ++t)
                if (!used[t] && weight[t] >= 2 && (e == kNone || weight[t] < weight[e]))
                    e = t;
        // The ones stack is empty and no unused equation holds two or more, so every unknown any
        // equation holds is now a pivot or set aside.
        if (e == kNone)
            break;
        const uint32_t u = activeIn(e);
        // The equation itself stays unused, one weight lighter, and may be peeled later.
        column_[u] = static_cast<int32_t>(setAside_.size());
        setAside_.push_back(u);
        leave(u, kSetAside);
    }
    for (uint32_t e = 0; e < equations; ++e)
        if (!used[e])
            denseEquations_.push_back(e);
}

void Inactivation::Substitute(const std::vector<uint32_t>& rowStart, const std::vector<uint32_t>& cols)
{
    const auto setAside = static_cast<uint32_t>(setAside_.size());
    // One bit per set-aside unknown, in whole words: 130 set aside take 3 words.
    words_ = (setAside + 63) / 64;
    inTermsOf_.assign(pivots_.size() * size_t{words_}, 0);
    // A pivot's value is its equation's other unknowns': earlier pivots, each known in terms of the
    // set-aside ones, and set-aside ones.
    auto termsOf = [&](uint32_t e, uint32_t except, uint64_t* into) {
        for (uint32_t at = rowStart[e]; at < rowStart[e + 1]; ++at) {
            const uint32_t u = cols[at];
            if (u == except)
                continue;
            if (column_[u] >= 0)
                into[column_[u] / 64] ^= uint64_t{1} << (column_[u] % 64);
            else if (pivotIndex_[u] >= 0)
                XorWords(into, inTermsOf_.data() + size_t(pivotIndex_[u]) * words_, words_);
        }
    };
    // Pivots are filled in solving order, so every earlier pivot an equation holds already has its
    // row. Terms met twice cancel, as GF(2) needs.
    for (size_t i = 0; i < pivots_.size(); ++i)
        termsOf(pivots_[i].equation, pivots_[i].unknown, inTermsOf_.data() + i * words_);
    dense_ = std::make_unique<Gf2Elimination>(static_cast<uint32_t>(denseEquations_.size()), setAside);
    std::vector<uint64_t> row(words_);
    for (uint32_t d = 0; d < denseEquations_.size(); ++d) {
        std::fill(row.begin(), row.end(), 0);
        // kNone matches no unknown, so dense row d takes every unknown of denseEquations_[d], each
        // pivot replaced by its set-aside terms.
        termsOf(denseEquations_[d], kNone, row.data());
        dense_->AddRow(d, row.data());
    }
}

bool Inactivation::NeedsSetAside(size_t i) const
{
    const uint64_t* terms = inTermsOf_.data() + i * words_;
    return std::any_of(terms, terms + words_, [](uint64_t w) { return w != 0; });
}

void Inactivation::FindDetermined(const std::vector<uint32_t>& rowStart, const std::vector<uint32_t>& cols)
{
    const auto setAside = static_cast<uint32_t>(setAside_.size());
    // What each set-aside unknown's value depends on among the free ones (those the dense system leaves
    // without a pivot): itself when free; else the free unknowns its reduced row holds besides it.
    std::vector<uint64_t> freeOf(size_t{setAside} * words_, 0);
    bool anyFree = false;
    for (uint32_t v = 0; v < setAside; ++v) {
        uint64_t* into = freeOf.data() + size_t{v} * words_;
        // A column without a pivot is free. A pivot column's reduced row holds only free columns
        // besides v, so clearing v leaves the free ones its value moves with.
        const int32_t p = dense_->PivotOf(v);
        if (p < 0) {
            into[v / 64] = uint64_t{1} << (v % 64);
            anyFree = true;
            continue;
        }
        XorWords(into, dense_->RowBits(static_cast<uint32_t>(p)), words_);
        into[v / 64] &= ~(uint64_t{1} << (v % 64));
    }
    auto none = [this](const uint64_t* bits) {
        return std::all_of(bits, bits + words_, [](uint64_t w) { return !w; });
    };
    for (uint32_t v = 0; v < setAside; ++v)
        determined_[setAside_[v]] = none(freeOf.data() + size_t{v} * words_);
    // With no free column, every set-aside value is fixed, and so is every pivot built from them.
    if (!anyFree) {
        for (const Pivot& p : pivots_)
            determined_[p.unknown] = 1;
        return;
    }
    std::vector<uint64_t> pivotFree(pivots_.size() * size_t{words_}, 0);
    for (size_t i = 0; i < pivots_.size(); ++i) {
        uint64_t* into = pivotFree.data() + i * words_;
        const uint32_t e = pivots_[i].equation;
        // The walk Substitute makes, but over free dependence: a set-aside unknown adds its own,
        // and an earlier pivot adds its row, so cancellations carry through.
        for (uint32_t at = rowStart[e]; at < rowStart[e + 1]; ++at) {
            const uint32_t u = cols[at];
            if (column_[u] >= 0)
                XorWords(into, freeOf.data() + size_t(column_[u]) * words_, words_);
            else if (u != pivots_[i].unknown)
                XorWords(into, pivotFree.data() + size_t(pivotIndex_[u]) * words_, words_);
        }
        determined_[pivots_[i].unknown] = none(into);
    }
}

}  // namespace fec
