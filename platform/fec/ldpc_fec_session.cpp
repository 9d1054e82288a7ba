#include "ldpc_fec_session.h"

#include "gf2_elimination.h"
#include "symbol_xor.h"

#include <cstdint>
#include <cstring>
#include <new>

int32_t LDPCFecSession::InitSession(uint32_t k, uint32_t repair, uint32_t symbolSize, int32_t role, uint32_t seed,
                                    int32_t codeType, uint32_t leftDegree)
{
    EndSession();
    if (symbolSize == 0 || codeType != LDPC_CODE_STAIRCASE || (role != LDPC_ROLE_ENCODER && role != LDPC_ROLE_DECODER))
        return LDPC_ERR_PARAM;
    if (!fec::BuildLdpcMatrix(k, repair, leftDegree, seed, matrix_))
        return LDPC_ERR_PARAM;
    role_ = role;
    symbolSize_ = symbolSize;
    if (role == LDPC_ROLE_ENCODER)
        return LDPC_OK;

    const uint32_t n = k + repair;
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

    rowUnknown_.resize(repair);
    for (uint32_t i = 0; i < repair; ++i)
        rowUnknown_[i] = rowStart_[i + 1] - rowStart_[i];
    data_.assign(n, nullptr);
    ready_.clear();
    knownSources_ = 0;
    known_ = 0;
    return LDPC_OK;
}

void LDPCFecSession::EndSession()
{
    matrix_ = fec::LdpcMatrix{};
    role_ = 0;
    symbolSize_ = 0;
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
    rebuiltSlots_ = 0;
    rebuiltUsed_ = 0;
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
    std::memcpy(out, table[cols[0]], symbolSize_);
    for (size_t e = 1; e < cols.size(); ++e)
        fec::XorInto(out, static_cast<const uint8_t*>(table[cols[e]]), symbolSize_);
    if (previous != nullptr)
        fec::XorInto(out, previous, symbolSize_);
    return LDPC_OK;
}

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
    if (!rebuilt_) {
        rebuiltSlots_ = matrix_.k + matrix_.repair - known_;
        rebuilt_.reset(new (std::nothrow) uint8_t[size_t{rebuiltSlots_} * symbolSize_]);
        if (!rebuilt_)
            return nullptr;
    }
    if (rebuiltUsed_ == rebuiltSlots_)
        return nullptr;
    return &rebuilt_[size_t{rebuiltUsed_++} * symbolSize_];
}

int32_t LDPCFecSession::Peel(void** table)
{
    while (!ready_.empty() && knownSources_ < matrix_.k) {
        const uint32_t row = ready_.back();
        ready_.pop_back();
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
    // Unknowns are numbered in id order; the equations are the rows that still hold one.
    std::vector<uint32_t> unknownOf(n, UINT32_MAX), unknownIds, rows;
    for (uint32_t id = 0; id < n; ++id)
        if (data_[id] == nullptr) {
            unknownOf[id] = static_cast<uint32_t>(unknownIds.size());
            unknownIds.push_back(id);
        }
    for (uint32_t row = 0; row < matrix_.repair; ++row)
        if (rowUnknown_[row] != 0)
            rows.push_back(row);
    fec::Gf2Elimination system(static_cast<uint32_t>(rows.size()), static_cast<uint32_t>(unknownIds.size()));
    for (uint32_t e = 0; e < rows.size(); ++e)
        for (uint32_t at = rowStart_[rows[e]]; at < rowStart_[rows[e] + 1]; ++at)
            if (unknownOf[rowCols_[at]] != UINT32_MAX)
                system.Set(e, unknownOf[rowCols_[at]]);
    system.Reduce();

    std::vector<uint32_t> solvedIds, solvingRows;
    for (uint32_t u = 0; u < unknownIds.size() && unknownIds[u] < matrix_.k; ++u)
        if (const int32_t e = system.SolvedBy(u); e >= 0) {
            solvedIds.push_back(unknownIds[u]);
            solvingRows.push_back(static_cast<uint32_t>(e));
        }
    if (solvedIds.empty())
        return LDPC_OK;

    // Right-hand sides: the XOR of a row's known symbols, for the equations the solution reads.
    std::vector<uint32_t> reads;
    const auto ops = system.OpsFor(solvingRows, reads);
    std::vector<uint8_t> sides(rows.size() * size_t{symbolSize_});
    auto side = [&](uint32_t e) { return &sides[e * size_t{symbolSize_}]; };
    for (uint32_t e : reads) {
        std::memset(side(e), 0, symbolSize_);
        for (uint32_t at = rowStart_[rows[e]]; at < rowStart_[rows[e] + 1]; ++at)
            if (const uint8_t* known = data_[rowCols_[at]])
                fec::XorInto(side(e), known, symbolSize_);
    }
    for (const auto& op : ops)
        fec::XorInto(side(op.to), side(op.from), symbolSize_);
    for (size_t i = 0; i < solvedIds.size(); ++i) {
        uint8_t* value = NewSymbol();
        if (value == nullptr)
            return LDPC_ERR_MEMORY;
        std::memcpy(value, side(solvingRows[i]), symbolSize_);
        MarkKnown(table, solvedIds[i], value);
    }
    ready_.clear();  // elimination left nothing for peeling to find
    return LDPC_OK;
}

bool LDPCFecSession::IsDecodingComplete(void* const* table) const
{
    return role_ == LDPC_ROLE_DECODER && table != nullptr && knownSources_ == matrix_.k;
}
