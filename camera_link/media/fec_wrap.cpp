/*
 * Picks forward-error-correction parameters for an object from a size table, lays out the
 * encoder's packet slots with parity symbols built by an LDPC staircase session, and feeds
 * received blocks to a decoder session until the object is recovered. fec_choose_params derives
 * symbol size, source count k and repair count, and fec_check_params reruns the same rules on a
 * received header, so a decoder takes only parameters the default table allows. An encoder runs
 * fec_enc_init, fec_enc_create, fec_enc_get_symbs, fec_enc_destroy in that order, because
 * get_symbs repoints the slots away from the symbols. A decoder takes blocks through
 * fec_dec_set_symb until it answers 1, then fec_dec_get_symbs.
 */
#include "fec_wrap.h"

#include "avt_block.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// 2.3 and 2.6 are single-precision numbers widened, as the senders compute them.
const fec_param_row fec_default_table[FEC_DEFAULT_ROWS] = {
    {21504, 1344, 3, 2.0}, {20480, 1280, 3, 2.0}, {19456, 1216, 3, 2.0}, {18432, 1152, 3, 2.0}, {17408, 1088, 3, 2.0},
    {16384, 1024, 3, 2.0}, {15360, 960, 3, 2.0},  {14336, 896, 3, 2.0},  {13312, 832, 3, 2.0},  {12288, 768, 3, 2.0},
    {11264, 704, 3, 2.0},  {10240, 640, 3, 2.0},  {9216, 576, 3, 2.0},   {8192, 512, 3, 2.0},   {7168, 448, 3, 2.0},
    {6144, 384, 3, 2.0},   {5120, 320, 3, 2.0},   {4096, 256, 3, 2.0},   {3072, 192, 3, 2.0},   {2048, 128, 3, 2.0},
    {1024, 64, 3, 2.0},    {768, 48, 3, 2.3f},    {512, 32, 3, 2.3f},    {256, 16, 3, 2.3f},    {128, 8, 3, 2.6f},
    {64, 4, 3, 3.0},       {32, 2, 3, 3.0},       {16, 1, 1, 4.0},       {8, 1, 1, 4.0},        {4, 1, 1, 5.0},
    {2, 1, 1, 5.0},        {1, 1, 1, 5.0},
};

namespace {

// Byte offsets: 0 seed, 4 object size, 8 left degree, 10 code type, 12 symbol size, 14 k, 16
// repair, 20 symbol id; bytes 18 and 19 and the rest of the header stay zero from the memset.
void write_header(uint8_t* p, const fec_header& h)
{
    std::memset(p, 0, FEC_HEADER_LEN);
    avt_put_u32(p, h.seed);
    avt_put_u32(p + 4, h.object_size);
    avt_put_u16(p + 8, h.left_degree);
    avt_put_u16(p + 10, h.code_type);
    avt_put_u16(p + 12, h.symbol_size);
    avt_put_u16(p + 14, h.k);
    avt_put_u16(p + 16, h.repair);
    avt_put_u16(p + 20, h.symbol_id);
}

// Takes null, so destroy also works on an encoder or decoder whose session was never made.
void end_session(LDPCFecSession* session)
{
    if (session != nullptr) {
        session->EndSession();
        delete session;
    }
}

}  // namespace

namespace {

// The first row whose min_size is at most objectSize wins, so the table must run from the largest
// min_size down; objectSize 0 matches only a row with min_size 0.
const fec_param_row* find_row(const fec_param_row* table, uint32_t rows, uint32_t objectSize)
{
    for (uint32_t i = 0; i < rows; ++i)
        if (table[i].min_size <= objectSize)
            return &table[i];
    return nullptr;
}

// The row's symbol size for the object, before any cap: the remainder spread over the symbols, in words.
uint64_t row_symbol_size(const fec_param_row& row, uint32_t objectSize)
{
    const uint32_t base = row.base_symbol_size;
    const uint32_t q = objectSize / base, r = objectSize % base;
    uint64_t size = base;
    // Example: base 1344, object 30000 gives q 22 and r 432, below 1075.2, so the size is 1344 +
    // (432 + 21) / 22 = 1364, already a multiple of 4. A remainder of 80% of base or more, or an
    // object smaller than base (q 0), keeps base.
    if (q != 0 && r < 0.8 * base)
        size = base + (r + q - 1) / q;
    return (size + 3) / 4 * 4;
}

uint64_t row_repair(const fec_param_row& row, uint64_t k)
{
    // k * ratio over divisor, plus 1 when the whole part of k * ratio is no multiple of the
    // divisor, then truncated: ratio 2.0, divisor 3, k 10 gives 20/3 + 1, so 7; k 9 gives exactly
    // 6.
    const double x = static_cast<double>(k) * row.ratio;
    const auto xi = static_cast<uint64_t>(x), di = static_cast<uint64_t>(row.divisor);
    return static_cast<uint64_t>(x / row.divisor + (xi % di != 0 ? 1 : 0));
}

}  // namespace

int32_t fec_choose_params(const fec_param_row* table, uint32_t rows, uint32_t objectSize, uint32_t maxSymbolSize,
                          uint16_t* symbolSize, uint16_t* k, uint16_t* repair)
{
    // A null or empty table falls back to the default table.
    if (table == nullptr || rows == 0) {
        table = fec_default_table;
        rows = FEC_DEFAULT_ROWS;
    }
    const fec_param_row* row = find_row(table, rows, objectSize);
    // A zero base would divide by zero in row_symbol_size, and a divisor below 1 becomes 0 as an
    // integer in the modulo of row_repair.
    if (row == nullptr || objectSize == 0 || row->base_symbol_size == 0 || row->divisor < 1.0)
        return -1;
    uint64_t size = row_symbol_size(*row, objectSize);
    // The cap keeps prefix, header and symbol within one packet and is rounded down to whole
    // words; a cap under 4 leaves size 0, which fails.
    if (maxSymbolSize != 0 && size > maxSymbolSize / 4 * 4)
        size = maxSymbolSize / 4 * 4;
    if (size == 0)
        return -1;
    // Example: 30000 bytes in 1364-byte symbols gives k 22, with 30008 bytes of room and 8 bytes
    // of padding in the last symbol.
    const uint64_t count = (objectSize + size - 1) / size;
    const uint64_t rep = row_repair(*row, count);
    // Symbol size and k + repair must fit the 16-bit header fields.
    if (size > 0xFFFF || count + rep > 0xFFFF || count + rep == 0)
        return -1;
    *symbolSize = static_cast<uint16_t>(size);
    *k = static_cast<uint16_t>(count);
    *repair = static_cast<uint16_t>(rep);
    return 0;
}

int32_t fec_check_params(uint32_t objectSize, uint16_t symbolSize, uint16_t k, uint16_t repair)
{
    if (objectSize == 0 || objectSize > FEC_MAX_OBJECT_SIZE || symbolSize == 0)
        return -1;
    const fec_param_row& row = *find_row(fec_default_table, FEC_DEFAULT_ROWS, objectSize);  // row 31 takes 1
    const uint64_t tableSize = row_symbol_size(row, objectSize);
    // A sender may cap its symbol size to fit its packets, so sizes down to FEC_MIN_CAPPED_SYMBOL
    // (or the table size, if smaller) pass, but never above the table size.
    const uint64_t smallest = std::min<uint64_t>(tableSize, FEC_MIN_CAPPED_SYMBOL);
    if (symbolSize > tableSize || symbolSize < smallest)
        return -1;
    // The object must fill k symbols, the last one at least partly.
    const uint64_t capacity = uint64_t{k} * symbolSize;
    // Example: object 30000, symbol 1364: k 22 gives room 30008, and 30000 lies above 28644, so it
    // passes; k 23 fails.
    if (objectSize > capacity || objectSize <= capacity - symbolSize)
        return -1;
    // The repair count must be exactly what the default table derives for k.
    return repair == row_repair(row, k) ? 0 : -1;
}

uint32_t fec_header_offset(uint32_t prefixLength, const uint8_t* block, uint32_t length)
{
    // Only a prefix of exactly AVT_BLK_HEADER_LEN is read as a block header whose real length
    // comes from the block itself; any other prefix length is used as given.
    if (prefixLength != AVT_BLK_HEADER_LEN || length < AVT_BLK_HEADER_LEN)
        return prefixLength;
    return avt_blk_header_len(avt_blk_form(block), block);
}

int32_t fec_read_header(uint32_t prefixLength, const uint8_t* block, uint32_t length, fec_header* out)
{
    if (block == nullptr || out == nullptr)
        return -1;
    const uint32_t at = fec_header_offset(prefixLength, block, length);
    // Testing length < at first keeps the subtraction from wrapping.
    if (length < at || length - at < FEC_HEADER_LEN)
        return -1;
    const uint8_t* p = block + at;
    fec_header h{avt_get_u32(p),      avt_get_u32(p + 4),  avt_get_u16(p + 8),  avt_get_u16(p + 10),
                 avt_get_u16(p + 12), avt_get_u16(p + 14), avt_get_u16(p + 16), avt_get_u16(p + 20)};
    const uint32_t n = uint32_t{h.k} + h.repair;
    // The symbol id must be below k + repair, and the parameters must pass both the table rules
    // and the LDPC library's own check before the header is handed out.
    if (h.code_type != FEC_CODE_TYPE || h.symbol_id >= n || h.left_degree > FEC_MAX_LEFT_DEGREE ||
        fec_check_params(h.object_size, h.symbol_size, h.k, h.repair) != 0 ||
        !fec::LdpcParamsValid(h.k, h.repair, h.left_degree, h.seed))
        return -1;
    // The block must also hold a whole symbol after the header.
    if (length - at - FEC_HEADER_LEN < h.symbol_size)
        return -1;
    *out = h;
    return 0;
}

fec_enc* fec_enc_init(uint32_t prefixLength, const fec_param_row* table, uint32_t rows, const uint8_t* object,
                      uint32_t objectSize)
{
    uint16_t symbolSize = 0, k = 0, repair = 0;
    // A prefix that leaves no room for a header and symbol in one packet is refused.
    if (object == nullptr || prefixLength + FEC_HEADER_LEN >= AVT_MAX_PKT_LEN)
        return nullptr;
    const uint32_t maxSymbol = AVT_MAX_PKT_LEN - prefixLength - FEC_HEADER_LEN;
    if (fec_choose_params(table, rows, objectSize, maxSymbol, &symbolSize, &k, &repair) != 0)
        return nullptr;
    auto* enc = static_cast<fec_enc*>(std::calloc(1, sizeof(fec_enc)));
    if (enc == nullptr)
        return nullptr;
    enc->prefix_len = prefixLength;
    enc->object_size = objectSize;
    enc->symbol_size = symbolSize;
    enc->k = k;
    enc->repair = repair;
    enc->n = static_cast<uint16_t>(k + repair);
    enc->session = new (std::nothrow) LDPCFecSession;
    if (enc->session == nullptr || enc->session->InitSession(k, repair, symbolSize, LDPC_ROLE_ENCODER, FEC_SEED,
                                                             LDPC_CODE_STAIRCASE, FEC_LEFT_DEGREE) != LDPC_OK) {
        fec_enc_destroy(enc);
        return nullptr;
    }
    // One buffer of n slots, each holding prefix, header and symbol back to back; slots[i] first
    // points at the symbol part, the form BuildParitySymbol reads and writes.
    const size_t slotSize = size_t{prefixLength} + FEC_HEADER_LEN + symbolSize;
    enc->slots = static_cast<uint8_t**>(std::calloc(enc->n, sizeof(uint8_t*)));
    enc->buffer = static_cast<uint8_t*>(std::calloc(enc->n, slotSize));
    if (enc->slots == nullptr || enc->buffer == nullptr) {
        fec_enc_destroy(enc);
        return nullptr;
    }
    for (uint32_t i = 0; i < enc->n; ++i) {
        enc->slots[i] = enc->buffer + i * slotSize + prefixLength + FEC_HEADER_LEN;
        if (i < k) {
            const size_t at = size_t{i} * symbolSize;
            // The last source symbol takes only the object's remainder; its padding, and every
            // repair symbol, stay zero from calloc until fec_enc_create.
            std::memcpy(enc->slots[i], object + at, i + 1 < k ? symbolSize : objectSize - at);
        }
    }
    return enc;
}

int32_t fec_enc_create(fec_enc* enc)
{
    if (enc == nullptr)
        return -1;
    // Once the headers are written the table points at the slot starts, no longer at the symbols.
    if (enc->headers_written || enc->n != enc->k + enc->repair || enc->k >= enc->n)
        return 0;
    auto* const* table = reinterpret_cast<void* const*>(enc->slots);
    // Repair symbol i - k is built into slot i from the table, whose first k entries are the
    // source symbols.
    for (uint32_t i = enc->k; i < enc->n && enc->slots[i] != nullptr; ++i)
        enc->session->BuildParitySymbol(table, i - enc->k, enc->slots[i]);
    return 0;
}

int32_t fec_enc_get_param(fec_enc* enc, uint32_t* seed, uint32_t* leftDegree, uint32_t* n, uint32_t* symbolSize,
                          uint32_t* k, uint32_t* repair)
{
    if (enc == nullptr)
        return -1;
    if (seed)
        *seed = FEC_SEED;
    if (leftDegree)
        *leftDegree = FEC_LEFT_DEGREE;
    if (n)
        *n = enc->n;
    if (symbolSize)
        *symbolSize = enc->symbol_size;
    if (k)
        *k = enc->k;
    if (repair)
        *repair = enc->repair;
    return 0;
}

int32_t fec_enc_get_symbs(fec_enc* enc, uint32_t* slotSize, uint8_t*** slots, uint32_t* n)
{
    if (enc == nullptr || slotSize == nullptr)
        return -1;
    const uint32_t size = enc->prefix_len + FEC_HEADER_LEN + enc->symbol_size;
    if (!enc->headers_written) {
        for (uint32_t i = 0; i < enc->n; ++i) {
            // Slots now point at each slot's start, where the caller's prefix_len bytes go before
            // the header and symbol; with the symbol pointers gone, fec_enc_create does nothing
            // afterwards.
            enc->slots[i] = enc->buffer + size_t{i} * size;
            write_header(enc->slots[i] + enc->prefix_len,
                         {FEC_SEED, enc->object_size, FEC_LEFT_DEGREE, FEC_CODE_TYPE, enc->symbol_size, enc->k,
                          enc->repair, static_cast<uint16_t>(i)});
        }
        // Set once, so later calls hand out the same slots without rewriting headers.
        enc->headers_written = 1;
    }
    *slotSize = size;
    if (slots)
        *slots = enc->slots;
    if (n)
        *n = enc->n;
    return 0;
}

void fec_enc_destroy(fec_enc* enc)
{
    if (enc == nullptr)
        return;
    end_session(enc->session);
    std::free(enc->slots);
    std::free(enc->buffer);
    std::free(enc);
}

fec_dec* fec_dec_init(uint32_t prefixLength, uint32_t objectSize, uint16_t symbolSize, uint16_t k, uint16_t repair,
                      uint32_t seed, uint32_t leftDegree)
{
    return fec_dec_renew(nullptr, prefixLength, objectSize, symbolSize, k, repair, seed, leftDegree);
}

fec_dec* fec_dec_renew(fec_dec* dec, uint32_t prefixLength, uint32_t objectSize, uint16_t symbolSize, uint16_t k,
                       uint16_t repair, uint32_t seed, uint32_t leftDegree)
{
    // Invalid parameters destroy the decoder passed in, so on null the caller's old pointer is
    // gone too.
    if (fec_check_params(objectSize, symbolSize, k, repair) != 0 || leftDegree > FEC_MAX_LEFT_DEGREE) {
        fec_dec_destroy(dec);
        return nullptr;
    }
    if (dec == nullptr) {
        dec = static_cast<fec_dec*>(std::calloc(1, sizeof(fec_dec)));
        if (dec == nullptr)
            return nullptr;
        dec->session = new (std::nothrow) LDPCFecSession;
        if (dec->session == nullptr) {
            fec_dec_destroy(dec);
            return nullptr;
        }
    }
    // The session keeps its code when it stays the same; the table is cleared or made anew.
    if (dec->session->InitSession(k, repair, symbolSize, LDPC_ROLE_DECODER, seed, LDPC_CODE_STAIRCASE, leftDegree) !=
        LDPC_OK) {
        fec_dec_destroy(dec);
        return nullptr;
    }
    const auto n = static_cast<uint16_t>(k + repair);
    if (dec->symbols != nullptr && dec->n == n) {
        std::memset(dec->symbols, 0, n * sizeof(uint8_t*));
    } else {
        std::free(dec->symbols);
        dec->symbols = static_cast<uint8_t**>(std::calloc(n, sizeof(uint8_t*)));
        if (dec->symbols == nullptr) {
            fec_dec_destroy(dec);
            return nullptr;
        }
    }
    dec->prefix_len = prefixLength;
    dec->object_size = objectSize;
    dec->symbol_size = symbolSize;
    dec->k = k;
    dec->repair = repair;
    dec->n = n;
    dec->seed = seed;
    dec->left_degree = leftDegree;
    return dec;
}

int32_t fec_dec_set_symb(fec_dec* dec, const uint8_t* block, uint32_t length)
{
    if (dec == nullptr || dec->session == nullptr || dec->symbols == nullptr)
        return -1;
    auto** table = reinterpret_cast<void**>(dec->symbols);
    // 1 once decoding is complete, also for blocks arriving after that; 0 for a block used,
    // refused or repeated; -1 for a decoder not set up.
    if (dec->session->IsDecodingComplete(table))
        return 1;
    fec_header h{};
    if (fec_read_header(dec->prefix_len, block, length, &h) != 0)
        return 0;
    // A block of another object (or another code) must not be mixed into this one.
    if (h.seed != dec->seed || h.object_size != dec->object_size || h.left_degree != dec->left_degree ||
        h.symbol_size != dec->symbol_size || h.k != dec->k || h.repair != dec->repair)
        return 0;
    // A symbol id already filled is a duplicate and is skipped.
    if (table[h.symbol_id] != nullptr)
        return 0;
    // The symbol starts right after the FEC header, past the prefix's real length.
    const uint8_t* symbol = block + fec_header_offset(dec->prefix_len, block, length) + FEC_HEADER_LEN;
    dec->session->DecodingStepWithSymbol(table, symbol, h.symbol_id);
    return dec->session->IsDecodingComplete(table) ? 1 : 0;
}

int32_t fec_dec_finish(fec_dec* dec)
{
    if (dec == nullptr || dec->session == nullptr || dec->symbols == nullptr)
        return -1;
    auto** table = reinterpret_cast<void**>(dec->symbols);
    dec->session->FinishDecoding(table);
    // 1 when the table counts as complete after FinishDecoding, otherwise 0.
    return dec->session->IsDecodingComplete(table) ? 1 : 0;
}

int32_t fec_dec_get_symbs(fec_dec* dec, uint8_t*** symbols, uint32_t* k)
{
    // Outputs are cleared first, so a failure leaves null and 0 in them.
    if (symbols)
        *symbols = nullptr;
    if (k)
        *k = 0;
    if (dec == nullptr || dec->session == nullptr ||
        !dec->session->IsDecodingComplete(reinterpret_cast<void**>(dec->symbols)))
        return -1;
    // The table stays the decoder's; renew may clear or free it, and destroy frees it.
    if (symbols)
        *symbols = dec->symbols;
    if (k)
        *k = dec->k;
    return 0;
}

void fec_dec_destroy(fec_dec* dec)
{
    if (dec == nullptr)
        return;
    // end_session takes the null session that a failed allocation leaves.
    end_session(dec->session);
    std::free(dec->symbols);
    std::free(dec);
}
