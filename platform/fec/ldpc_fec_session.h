#pragma once
// Our LDPC-Staircase codec (RFC 5170): one session encodes or decodes one object of k source symbols and
// `repair` repair symbols, all symbolSize bytes. Symbols travel through a table of n = k + repair pointers
// owned by the caller: the encoder reads sources 0..k-1 from it, the decoder fills it.
//
// Memory: the decoder copies nothing it receives. A table entry of a received symbol is the caller's own
// pointer, which must stay valid until the session ends; rebuilt symbols live in one buffer of the session,
// allocated the first time something is rebuilt, valid until the session ends or is initialised again.
//
// A decoder initialised again with the code it has (k, repair, seed, left degree) keeps its matrix and its
// buffers and only forgets the symbols: a stream of objects of one size builds the code once.
#include "ldpc_matrix.h"

#include <cstdint>
#include <memory>
#include <vector>

enum LdpcRole : int32_t { LDPC_ROLE_ENCODER = 1, LDPC_ROLE_DECODER = 2 };
enum LdpcCodeType : int32_t { LDPC_CODE_STAIRCASE = 1 };
enum LdpcResult : int32_t {
    LDPC_OK = 0,
    LDPC_ERR_PARAM = 1,  // refused parameters, or a call that does not fit the session's role
    LDPC_ERR_MEMORY = 2,
};

class LDPCFecSession {
public:
    LDPCFecSession() = default;
    LDPCFecSession(const LDPCFecSession&) = delete;
    LDPCFecSession& operator=(const LDPCFecSession&) = delete;

    void SetVerbosity(int32_t level) { verbosity_ = level; }

    // LDPC_OK, or LDPC_ERR_PARAM for k = 0, repair below leftDegree, leftDegree below 3, n over 65535, a seed
    // outside 1..2^31-2, symbolSize 0, an unknown role or code type. Returns at once in every case.
    int32_t InitSession(uint32_t k, uint32_t repair, uint32_t symbolSize, int32_t role, uint32_t seed, int32_t codeType,
                        uint32_t leftDegree);
    void EndSession();
    bool IsInitialized() const { return matrix_.k != 0; }

    // Writes repair symbol repairIndex into dest from the sources in table[0..k-1] and, for repairIndex > 0,
    // the previous repair symbol in table[k + repairIndex - 1]: build them in order.
    int32_t BuildParitySymbol(void* const* table, uint32_t repairIndex, void* dest) const;

    // Adds received symbol `id` (kept by pointer, see above) at table[id] and rebuilds what it lets peeling
    // rebuild, pointing their table entries at the session's buffer. A symbol already known (or an id of n
    // or more) changes nothing.
    int32_t DecodingStepWithSymbol(void** table, const void* symbol, uint32_t id);

    // For when no more symbols will come and peeling has stalled: solves the remaining equations by Gaussian
    // elimination (maximum-likelihood decoding), which rebuilds every source symbol the received ones
    // determine. Costs far more than peeling, so it is not tried on every symbol.
    int32_t FinishDecoding(void** table);

    // True once all k source symbols are known (received or rebuilt).
    bool IsDecodingComplete(void* const* table) const;

    uint32_t k() const { return matrix_.k; }
    uint32_t repair() const { return matrix_.repair; }
    uint32_t symbolSize() const { return symbolSize_; }

private:
    void BuildDecoderLists();
    void ForgetSymbols();
    void MarkKnown(void** table, uint32_t id, const uint8_t* data);
    uint8_t* NewSymbol();
    int32_t Peel(void** table);
    uint8_t* Work(size_t bytes);

    int32_t verbosity_ = 0;
    int32_t role_ = 0;
    uint32_t symbolSize_ = 0;
    uint32_t seed_ = 0, leftDegree_ = 0;
    fec::LdpcMatrix matrix_;

    // Decoder state. A symbol is only XORed when a row has one unknown left and so yields it: a received
    // source symbol costs a copy, not a pass through all its rows.
    std::vector<uint32_t> colStart_, colRows_;  // rows of every symbol id (source and repair)
    std::vector<uint32_t> rowStart_, rowCols_;  // every symbol id of every row, staircase included
    std::vector<uint32_t> rowUnknown_;
    std::vector<const uint8_t*> data_;  // every known symbol, NULL while unknown
    std::vector<uint32_t> ready_;       // rows with one unknown left
    uint32_t knownSources_ = 0, known_ = 0;
    // Rebuilt symbols. Sized when first needed for every symbol still unknown then: no later symbol can be
    // both received and rebuilt, so it never grows.
    std::unique_ptr<uint8_t[]> rebuilt_;
    size_t rebuiltBytes_ = 0;  // allocated; kept for the next object of a reused session
    uint32_t rebuiltSlots_ = 0, rebuiltUsed_ = 0;
    // Elimination's right-hand sides and intermediate values, kept for the next call.
    std::unique_ptr<uint8_t[]> work_;
    size_t workBytes_ = 0;
};
