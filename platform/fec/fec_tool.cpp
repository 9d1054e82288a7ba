// fec_tool: encodes a file into LDPC-Staircase symbols and decodes a set of received symbols, so the codec
// can be checked against vectors made elsewhere.
//
//   fec_tool encode -k K -r R -s S [--seed X] [--n1 N] IN OUT
//       IN: the object, at most K*S bytes (zero-padded). OUT: the K+R symbols, S bytes each, by id.
//   fec_tool decode -k K -r R -s S [--seed X] [--n1 N] IN OUT
//       IN: received symbols, each a 2-byte little-endian id and S bytes. OUT: the K source symbols.
//
// Exit status: 0 done, 2 decoding incomplete, 1 bad arguments, parameters or files.
#include "ldpc_fec_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string mode, in, out;
    uint32_t k = 0, repair = 0, symbolSize = 0, seed = 2003, n1 = 3;
};

int usage()
{
    std::fprintf(stderr, "usage: fec_tool encode|decode -k K -r R -s S [--seed X] [--n1 N] IN OUT\n");
    return 1;
}

bool parseNumber(const char* text, uint32_t& out)
{
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (*text == '\0' || *end != '\0' || v > 0xFFFFFFFFull)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool parse(int argc, char** argv, Options& o)
{
    if (argc < 2)
        return false;
    o.mode = argv[1];
    std::vector<std::string> positional;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        uint32_t* target = a == "-k"       ? &o.k
                           : a == "-r"     ? &o.repair
                           : a == "-s"     ? &o.symbolSize
                           : a == "--seed" ? &o.seed
                           : a == "--n1"   ? &o.n1
                                           : nullptr;
        if (target != nullptr) {
            if (i + 1 >= argc || !parseNumber(argv[++i], *target))
                return false;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2 || (o.mode != "encode" && o.mode != "decode"))
        return false;
    o.in = positional[0];
    o.out = positional[1];
    return true;
}

bool readFile(const std::string& path, std::vector<uint8_t>& data)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    data.assign(std::istreambuf_iterator<char>(f), {});
    return true;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(f);
}

int encode(const Options& o, LDPCFecSession& session, const std::vector<uint8_t>& object)
{
    const size_t s = o.symbolSize, n = size_t{o.k} + o.repair;
    if (object.size() > o.k * s) {
        std::fprintf(stderr, "fec_tool: object of %zu bytes does not fit %u symbols\n", object.size(), o.k);
        return 1;
    }
    std::vector<uint8_t> symbols(n * s, 0);
    std::memcpy(symbols.data(), object.data(), object.size());
    std::vector<void*> table(n);
    for (size_t i = 0; i < n; ++i)
        table[i] = &symbols[i * s];
    for (uint32_t i = 0; i < o.repair; ++i)
        if (session.BuildParitySymbol(table.data(), i, table[o.k + i]) != LDPC_OK)
            return 1;
    return writeFile(o.out, symbols.data(), symbols.size()) ? 0 : 1;
}

int decode(const Options& o, LDPCFecSession& session, const std::vector<uint8_t>& received)
{
    const size_t s = o.symbolSize, record = 2 + s;
    if (received.size() % record != 0) {
        std::fprintf(stderr, "fec_tool: input is not a whole number of %zu-byte records\n", record);
        return 1;
    }
    std::vector<void*> table(size_t{o.k} + o.repair, nullptr);
    for (size_t at = 0; at < received.size(); at += record) {
        uint32_t id = received[at] | (uint32_t{received[at + 1]} << 8);
        if (session.DecodingStepWithSymbol(table.data(), &received[at + 2], id) != LDPC_OK)
            break;
    }
    session.FinishDecoding(table.data());
    int status = 2;
    if (session.IsDecodingComplete(table.data())) {
        std::vector<uint8_t> object(o.k * s);
        for (size_t i = 0; i < o.k; ++i)
            std::memcpy(&object[i * s], table[i], s);
        status = writeFile(o.out, object.data(), object.size()) ? 0 : 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o))
        return usage();
    std::vector<uint8_t> input;
    if (!readFile(o.in, input)) {
        std::fprintf(stderr, "fec_tool: cannot read %s\n", o.in.c_str());
        return 1;
    }
    LDPCFecSession session;
    const int32_t role = o.mode == "encode" ? LDPC_ROLE_ENCODER : LDPC_ROLE_DECODER;
    if (session.InitSession(o.k, o.repair, o.symbolSize, role, o.seed, LDPC_CODE_STAIRCASE, o.n1) != LDPC_OK) {
        std::fprintf(stderr, "fec_tool: parameters refused\n");
        return 1;
    }
    return role == LDPC_ROLE_ENCODER ? encode(o, session, input) : decode(o, session, input);
}
