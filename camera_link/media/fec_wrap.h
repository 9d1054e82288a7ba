#pragma once
// The FEC layer of media objects: an object is cut into equal source symbols, LDPC-Staircase repair
// symbols are added, and each symbol rides in one AV block behind the block header and a 24-byte FEC
// header (little-endian):
//   seed u32, object size u32, left degree u16, code type u16, symbol size u16, k u16, repair u16, 0 u16,
//   encoding symbol id u16, 0 u16.
#include "avt_block.h"
#include "ldpc_fec_session.h"

#include <cstdint>

enum : uint32_t {
    FEC_HEADER_LEN = 24,
    FEC_SEED = 2003,
    FEC_LEFT_DEGREE = 3,
    // The most a received header may ask for: the decoder's matrix grows with left degree times k, and
    // cameras write 3.
    FEC_MAX_LEFT_DEGREE = 16,
    FEC_CODE_TYPE = 1,
    FEC_DEFAULT_ROWS = 32,
    // A media object (one access unit, or a chunk of audio) is at most a few hundred kilobytes.
    FEC_MAX_OBJECT_SIZE = 512u << 10,
    // The smallest symbol a sender may cap the table's choice to: what is left of a datagram behind the
    // longest block header and the FEC header, in whole words.
    FEC_MIN_CAPPED_SYMBOL = (AVT_MAX_PKT_LEN - AVT_BLK_HEADER_LEN - AVT_BLK_EXT_LEN - FEC_HEADER_LEN) / 4 * 4,
};

struct fec_param_row {
    uint32_t min_size;  // smallest object size (bytes) the row serves
    uint32_t base_symbol_size;
    double divisor;
    double ratio;
};

extern const fec_param_row fec_default_table[FEC_DEFAULT_ROWS];

struct fec_header {
    uint32_t seed;
    uint32_t object_size;
    uint16_t left_degree;
    uint16_t code_type;
    uint16_t symbol_size;
    uint16_t k;
    uint16_t repair;
    uint16_t symbol_id;
};

// Where the FEC header of a block starts: behind prefixLength bytes, and behind the block header's
// extension when prefixLength is the block header and it announces one.
uint32_t fec_header_offset(uint32_t prefixLength, const uint8_t* block, uint32_t length);

// Reads and checks the FEC header of a received block of `length` bytes: 0 when every field is usable
// (parameters the sender's table gives, see fec_check_params; a buildable code; an id below n; the whole
// symbol inside the block), else -1. Nothing read from the network sizes anything before it passes here.
int32_t fec_read_header(uint32_t prefixLength, const uint8_t* block, uint32_t length, fec_header* out);

// Symbol size, k and repair count for an object size; -1 when no row serves it or the counts overflow.
// maxSymbolSize (0: none) caps the symbol, rounded down to a multiple of 4, before k is counted: the rows
// give symbols of up to 1364 bytes, which with a 16-byte block header and the FEC header would not fit
// a 1400-byte datagram.
int32_t fec_choose_params(const fec_param_row* table, uint32_t rows, uint32_t objectSize, uint32_t maxSymbolSize,
                          uint16_t* symbolSize, uint16_t* k, uint16_t* repair);

// 0 when the default table yields these parameters for an object of objectSize bytes (at most
// FEC_MAX_OBJECT_SIZE): the row's symbol size, or one capped below it but not below FEC_MIN_CAPPED_SYMBOL;
// k symbols that just hold the object; the row's repair count for that k. Else -1.
int32_t fec_check_params(uint32_t objectSize, uint16_t symbolSize, uint16_t k, uint16_t repair);

struct fec_enc {
    uint8_t headers_written;
    uint32_t prefix_len;
    uint32_t object_size;
    LDPCFecSession* session;
    uint16_t symbol_size, k, repair, n;
    uint8_t** slots;  // n entries
    uint8_t* buffer;  // n slots of prefix + 24 + symbol size bytes
};

struct fec_dec {
    uint32_t prefix_len;
    uint32_t object_size;
    LDPCFecSession* session;
    uint16_t symbol_size, k, repair, n;
    uint32_t seed, left_degree;
    // n entries: a received symbol's points into the block it came in, a rebuilt one's into the session
    uint8_t** symbols;
};

fec_enc* fec_enc_init(uint32_t prefixLength, const fec_param_row* table, uint32_t rows, const uint8_t* object,
                      uint32_t objectSize);
int32_t fec_enc_create(fec_enc* enc);
int32_t fec_enc_get_param(fec_enc* enc, uint32_t* seed, uint32_t* leftDegree, uint32_t* n, uint32_t* symbolSize,
                          uint32_t* k, uint32_t* repair);
int32_t fec_enc_get_symbs(fec_enc* enc, uint32_t* slotSize, uint8_t*** slots, uint32_t* n);
void fec_enc_destroy(fec_enc* enc);

// NULL for parameters fec_check_params refuses, before anything is allocated.
fec_dec* fec_dec_init(uint32_t prefixLength, uint32_t objectSize, uint16_t symbolSize, uint16_t k, uint16_t repair,
                      uint32_t seed, uint32_t leftDegree);
// Makes a decoder ready for the next object: `dec` itself, forgetting its symbols, and keeping its matrix
// when the code (k, repair, seed, left degree) is the one it had; a new decoder when `dec` is NULL. NULL
// for parameters fec_dec_init refuses, and then `dec` is destroyed. Rebuilt symbols of the last object are
// gone.
fec_dec* fec_dec_renew(fec_dec* dec, uint32_t prefixLength, uint32_t objectSize, uint16_t symbolSize, uint16_t k,
                       uint16_t repair, uint32_t seed, uint32_t leftDegree);
// Offers one received block of `length` bytes: 1 all source symbols known, 0 not yet (or the block does
// not belong to this object and was ignored), -1 bad decoder. The decoder keeps a pointer into the block,
// not a copy: every block offered must stay valid until fec_dec_destroy.
int32_t fec_dec_set_symb(fec_dec* dec, const uint8_t* block, uint32_t length);
// Once every block of the object has been offered: solves what peeling could not (Gaussian elimination).
// 1 all source symbols known, 0 not, -1 bad decoder.
int32_t fec_dec_finish(fec_dec* dec);
int32_t fec_dec_get_symbs(fec_dec* dec, uint8_t*** symbols, uint32_t* k);
void fec_dec_destroy(fec_dec* dec);
