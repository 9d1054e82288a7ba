/*
 * Runs one LDPC-Staircase session. The encoder XORs each repair symbol from its row's sources and
 * the previous repair symbol. The decoder records received symbols by pointer and counts each
 * row's unknown symbols; when a row is down to one, peeling rebuilds that symbol by XOR.
 * FinishDecoding passes the stalled rows to fec::Inactivation and replays its plan on the symbols.
 * Rebuilt symbols come from NewSymbol's buffer and scratch values from Work; both only grow, and
 * both survive a re-initialisation with the same code.
 */
#include "ldpc_fec_session.h"

#include "inactivation.h"
#include "symbol_xor.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

int32_t LDPCFecSession::InitSession(uint32_t k, uint32_t repair, uint32_t symbolSize, int32_t role, uint32_t seed,
                                    int32_t codeType, uint32_t leftDegree)
{
    // Reuse needs a session that is already a decoder with the same matrix parameters. A new
    // symbol size only changes the XOR length, and the next NewSymbol sizes the buffer again.
    const bool sameCode = role == LDPC_ROLE_DECODER && role_ == LDPC_ROLE_DECODER && matrix_.k == k &&
                          matrix_.repair == repair && seed_ == seed && leftDegree_ == leftDegree;
    if (sameCode && symbolSize != 0 && codeType == LDPC_CODE_STAIRCASE) {
        symbolSize_ = symbolSize;
        ForgetSymbols();
        return LDPC_OK;
    }
    // Ending first means a refused call leaves the session uninitialised, with no matrix and no
    // buffers.
    EndSession();
    if (symbolSize == 0 || codeType != LDPC_CODE_STAIRCASE || (role != LDPC_ROLE_ENCODER && role != LDPC_ROLE_DECODER))
        return LDPC_ERR_PARAM;
    if (!fec::BuildLdpcMatrix(k, repair, leftDegree, seed, matrix_))
        return LDPC_ERR_PARAM;
    role_ = role;
    symbolSize_ = symbolSize;
    seed_ = seed;
    leftDegree_ = leftDegree;
    if (role == LDPC_ROLE_DECODER) {
        BuildDecoderLists();
        ForgetSymbols();
    }
    return LDPC_OK;
}

void LDPCFecSession::BuildDecoderLists()
{
    const uint32_t k = matrix_.k, repair = matrix_.repair, n = k + repair;
    // Row lists with the staircase added, and their transpose.
    rowStart_.assign(repair + 1, 0);
    rowCols_.clear();
    std::vector<uint32_t> colCount(n, 0);
    for (uint32_t i = 0; i < repair; ++i) {
        rowStart_[i] = static_cast<uint32_t>(rowCols_.size());
        for (uint32_t c : matrix_.rows[i])
            rowCols_.push_back(c);
        if (i > 0)
            rowCols_.push_back(k + i - 1);
        rowCols_.push_back(k + i);
    }
    rowStart_[repair] = static_cast<uint32_t>(rowCols_.size());
    // Column lists by counting sort: fill hands out each column's next slot, and because rows are
    // visited in order, each column's rows come out ascending.
    for (uint32_t c : rowCols_)
        ++colCount[c];
    colStart_.assign(n + 1, 0);
    for (uint32_t c = 0; c < n; ++c)
        colStart_[c + 1] = colStart_[c] + colCount[c];
    colRows_.assign(rowCols_.size(), 0);
    std::vector<uint32_t> fill(colStart_.begin(), colStart_.end() - 1);
    for (uint32_t i = 0; i < repair; ++i)
        for (uint32_t e = rowStart_[i]; e < rowStart_[i + 1]; ++e)
            colRows_[fill[rowCols_[e]]++] = i;
}

void LDPCFecSession::ForgetSymbols()
{
    const uint32_t repair = matrix_.repair;
    rowUnknown_.resize(repair);
    for (uint32_t i = 0; i < repair; ++i)
        rowUnknown_[i] = rowStart_[i + 1] - rowStart_[i];
    data_.assign(matrix_.k + repair, nullptr);
    ready_.clear();
    knownSources_ = 0;
    known_ = 0;
    // Zero slots make the next NewSymbol size the buffer for this object; the allocation itself is
    // kept.
    rebuiltSlots_ = 0;
    rebuiltUsed_ = 0;
}

void LDPCFecSession::EndSession()
{
    matrix_ = fec::LdpcMatrix{};
    role_ = 0;
    symbolSize_ = 0;
    seed_ = 0;
    leftDegree_ = 0;
    colStart_.clear();
    colRows_.clear();
    rowStart_.clear();
    rowCols_.clear();
    rowUnknown_.clear();
    data_.clear();
    ready_.clear();
    knownSources_ = 0;
    known_ = 0;
    rebuilt_.reset();
    rebuiltBytes_ = 0;
    rebuiltSlots_ = 0;
    rebuiltUsed_ = 0;
    work_.reset();
    workBytes_ = 0;
}

int32_t LDPCFecSession::BuildParitySymbol(void* const* table, uint32_t repairIndex, void* dest) const
{
    if (role_ != LDPC_ROLE_ENCODER || table == nullptr || dest == nullptr || repairIndex >= matrix_.repair)
        return LDPC_ERR_PARAM;
    auto* out = static_cast<uint8_t*>(dest);
    const uint8_t* previous = nullptr;
    if (repairIndex > 0) {
        previous = static_cast<const uint8_t*>(table[matrix_.k + repairIndex - 1]);
        if (previous == nullptr)
            return LDPC_ERR_PARAM;
    }
    for (uint32_t c : matrix_.rows[repairIndex])
        if (table[c] == nullptr)
            return LDPC_ERR_PARAM;
    // The row repeats no column, so the first source can be copied instead of XORed onto zeros.
    const auto& cols = matrix_.rows[repairIndex];
    // cols is not empty, because BuildLdpcMatrix gives every row at least one source column.
    std::memcpy(out, table[cols[0]], symbolSize_);
    for (size_t e = 1; e < cols.size(); ++e)
        fec::XorInto(out, static_cast<const uint8_t*>(table[cols[e]]), symbolSize_);
    if (previous != nullptr)
        fec::XorInto(out, previous, symbolSize_);
    return LDPC_OK;
}

// Callers pass only ids still unknown, so each counter grows once per symbol. A row that reaches
// one unknown is queued; one that reaches zero is done.
void LDPCFecSession::MarkKnown(void** table, uint32_t id, const uint8_t* data)
{
    data_[id] = data;
    table[id] = const_cast<uint8_t*>(data);
    ++known_;
    if (id < matrix_.k)
        ++knownSources_;
    for (uint32_t e = colStart_[id]; e < colStart_[id + 1]; ++e) {
        const uint32_t row = colRows_[e];
        if (--rowUnknown_[row] == 1)
            ready_.push_back(row);
    }
}

uint8_t* LDPCFecSession::NewSymbol()
{
    if (rebuiltSlots_ == 0) {
        // Sized for every symbol unknown at this point, since each symbol rebuilt later is one of
        // them. Example: n = 100 with 60 known gives 40 slots.
        rebuiltSlots_ = matrix_.k + matrix_.repair - known_;
        const size_t bytes = size_t{rebuiltSlots_} * symbolSize_;
        // A large enough old buffer is reused. A failed allocation leaves no buffer and zero
        // slots, so a later call tries again.
        if (bytes > rebuiltBytes_) {
            rebuilt_.reset(new (std::nothrow) uint8_t[bytes]);
            rebuiltBytes_ = rebuilt_ ? bytes : 0;
        }
        if (!rebuilt_) {
            rebuiltSlots_ = 0;
            return nullptr;
        }
    }
    if (rebuiltUsed_ == rebuiltSlots_)
        return nullptr;
    return &rebuilt_[size_t{rebuiltUsed_++} * symbolSize_];
}

uint8_t* LDPCFecSession::Work(size_t bytes)
{
    if (bytes > workBytes_) {
        work_.reset(new (std::nothrow) uint8_t[bytes]);
        workBytes_ = work_ ? bytes : 0;
    }
    return work_.get();
}

int32_t LDPCFecSession::Peel(void** table)
{
    // Once all sources are known, no repair symbol is rebuilt, and ready_ may keep rows.
    while (!ready_.empty() && knownSources_ < matrix_.k) {
        const uint32_t row = ready_.back();
        ready_.pop_back();
        // The row may have dropped to zero since it was queued, when its last unknown was received
        // or rebuilt through another row.
        if (rowUnknown_[row] != 1)
            continue;
        uint32_t missing = 0;
        for (uint32_t e = rowStart_[row]; e < rowStart_[row + 1]; ++e)
            if (data_[rowCols_[e]] == nullptr)
                missing = rowCols_[e];
        uint8_t* value = NewSymbol();
        if (value == nullptr)
            return LDPC_ERR_MEMORY;
        // The row's symbols XOR to zero, so the missing one is the XOR of the others.
        bool first = true;
        for (uint32_t e = rowStart_[row]; e < rowStart_[row + 1]; ++e) {
            const uint32_t id = rowCols_[e];
            if (id == missing)
                continue;
            if (first)
                std::memcpy(value, data_[id], symbolSize_);
            else
                fec::XorInto(value, data_[id], symbolSize_);
            first = false;
        }
        MarkKnown(table, missing, value);
    }
    return LDPC_OK;
}

int32_t LDPCFecSession::DecodingStepWithSymbol(void** table, const void* symbol, uint32_t id)
{
    if (role_ != LDPC_ROLE_DECODER || table == nullptr || symbol == nullptr)
        return LDPC_ERR_PARAM;
    // Out-of-range ids, repeats and symbols after completion return LDPC_OK unchanged, so
    // MarkKnown never counts a symbol twice.
    if (id >= matrix_.k + matrix_.repair || data_[id] != nullptr || knownSources_ == matrix_.k)
        return LDPC_OK;
    MarkKnown(table, id, static_cast<const uint8_t*>(symbol));
    return Peel(table);
}

int32_t LDPCFecSession::FinishDecoding(void** table)
{
    if (role_ != LDPC_ROLE_DECODER || table == nullptr)
        return LDPC_ERR_PARAM;
    if (knownSources_ == matrix_.k)
        return LDPC_OK;
    const uint32_t n = matrix_.k + matrix_.repair;
    // Unknowns are numbered in id order; the equations are the rows that still hold one, each with the
    // unknowns it holds.
    std::vector<uint32_t> unknownOf(n, UINT32_MAX), unknownIds, rows, start{0}, cols;
    for (uint32_t id = 0; id < n; ++id)
        if (data_[id] == nullptr) {
            unknownOf[id] = static_cast<uint32_t>(unknownIds.size());
            unknownIds.push_back(id);
        }
    for (uint32_t row = 0; row < matrix_.repair; ++row) {
        // A row with nothing unknown says nothing about the unknowns. Equation e below is rows[e].
        if (rowUnknown_[row] == 0)
            continue;
        rows.push_back(row);
        for (uint32_t at = rowStart_[row]; at < rowStart_[row + 1]; ++at)
            if (const uint32_t u = unknownOf[rowCols_[at]]; u != UINT32_MAX)
                cols.push_back(u);
        start.push_back(static_cast<uint32_t>(cols.size()));
    }
    const auto unknowns = static_cast<uint32_t>(unknownIds.size());
    fec::Inactivation plan;
    plan.Solve(start, cols, unknowns);
    // Repair symbols and free sources are computed on the way but not kept.
    auto solvable = [&](uint32_t u) { return unknownIds[u] < matrix_.k && plan.Determined(u); };
    uint32_t solved = 0;
    for (uint32_t u = 0; u < unknowns; ++u)
        solved += solvable(u) ? 1 : 0;
    if (solved == 0)
        return LDPC_OK;

    // The values of every unknown the plan touches: a source it solves straight in its rebuilt slot, the
    // others (repair symbols, sources left free) in the work buffer behind the equations' sides.
    const size_t size = symbolSize_;
    // One side per equation, then one slot per unknown that is not solvable. Example: 10 equations
    // and 25 unknowns with 18 solvable take 17 symbols.
    uint8_t* work = Work((rows.size() + unknowns - solved) * size);
    if (work == nullptr)
        return LDPC_ERR_MEMORY;
    std::vector<uint8_t*> value(unknowns);
    uint8_t* spare = work + rows.size() * size;
    for (uint32_t u = 0; u < unknowns; ++u) {
        // Solvable sources get rebuilt slots, so the table can point at them; the rest take the
        // next spare slot.
        value[u] = solvable(u) ? NewSymbol() : std::exchange(spare, spare + size);
        if (value[u] == nullptr)
            return LDPC_ERR_MEMORY;
    }
    auto side = [&](uint32_t e) { return work + e * size; };
    // An equation's side: the XOR of the symbols it holds that are known.
    auto knownSide = [&](uint32_t e) {
        uint8_t* out = side(e);
        bool first = true;
        for (uint32_t at = rowStart_[rows[e]]; at < rowStart_[rows[e] + 1]; ++at)
            if (const uint8_t* known = data_[rowCols_[at]]) {
                if (first)
                    std::memcpy(out, known, size);
                else
                    fec::XorInto(out, known, size);
                first = false;
            }
        if (first)
            std::memset(out, 0, size);
    };
    // Adds the values of the equation's unknowns but one; set-aside ones only when asked.
    auto addValues = [&](uint32_t e, uint32_t except, bool setAside, uint8_t* into) {
        for (uint32_t at = start[e]; at < start[e + 1]; ++at)
            if (const uint32_t u = cols[at]; u != except && (setAside || plan.SetAsideColumn(u) < 0))
                fec::XorInto(into, value[u], size);
    };

    // Pivots with the set-aside unknowns taken as zero.
    for (const auto& p : plan.Pivots()) {
        // The second pass below reuses this side unchanged. The dense row operations only touch
        // unused equations, and a pivot's equation is used.
        knownSide(p.equation);
        std::memcpy(value[p.unknown], side(p.equation), size);
        // Earlier pivots are filled already, so each value is exact except for its set-aside
        // terms.
        addValues(p.equation, p.unknown, false, value[p.unknown]);
    }
    // The set-aside unknowns, from the unused equations with those pivots substituted.
    const auto& setAside = plan.SetAside();
    const auto& denseEquations = plan.DenseEquations();
    const fec::Gf2Elimination& dense = plan.Dense();
    std::vector<uint32_t> pivotRows, reads;
    // Only rows that carry a set-aside value are asked for. OpsFor returns the operations and the
    // equations they read.
    for (uint32_t v = 0; v < setAside.size(); ++v)
        if (dense.PivotOf(v) >= 0)
            pivotRows.push_back(static_cast<uint32_t>(dense.PivotOf(v)));
    const auto ops = dense.OpsFor(pivotRows, reads);
    for (uint32_t d : reads) {
        // A pivot's true value is its partial value plus its set-aside terms. So the known symbols
        // plus the partial pivot values give exactly the right-hand side of dense row d.
        knownSide(denseEquations[d]);
        addValues(denseEquations[d], UINT32_MAX, false, side(denseEquations[d]));
    }
    for (const auto& op : ops)
        fec::XorInto(side(denseEquations[op.to]), side(denseEquations[op.from]), size);
    // A free one is taken as zero: what the equations determine does not depend on it.
    for (uint32_t v = 0; v < setAside.size(); ++v) {
        // A reduced pivot row holds v and free columns only, so with the free ones taken as zero
        // its side is v's value.
        if (const int32_t p = dense.PivotOf(v); p >= 0)
            std::memcpy(value[setAside[v]], side(denseEquations[static_cast<uint32_t>(p)]), size);
        else
            std::memset(value[setAside[v]], 0, size);
    }
    // Pivots again, now with the set-aside values, in order (those that depend on none are done).
    for (size_t i = 0; i < plan.Pivots().size(); ++i)
        if (const auto& p = plan.Pivots()[i]; plan.NeedsSetAside(i)) {
            // A pivot whose set-aside terms cancel kept its first-pass value: the partial values
            // it read already carry those terms.
            std::memcpy(value[p.unknown], side(p.equation), size);
            addValues(p.equation, p.unknown, true, value[p.unknown]);
        }
    for (uint32_t u = 0; u < unknowns; ++u)
        if (solvable(u))
            MarkKnown(table, unknownIds[u], value[u]);
    ready_.clear();  // elimination left nothing for peeling to find
    return LDPC_OK;
}

bool LDPCFecSession::IsDecodingComplete(void* const* table) const
{
    return role_ == LDPC_ROLE_DECODER && table != nullptr && knownSources_ == matrix_.k;
}
