// libFuzzer target for local discovery: the input is a run of reply datagrams (length, bytes) taken as
// the discovery's receiver takes them. A flag byte a datagram makes its sum right and has it come from the
// address it names, so that the fuzzer gets past both checks to the record.
#include "fuzz_budget.h"
#include "qlx_discover.h"
#include "tarn_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

void FuzzOne(const uint8_t* data, size_t size)
{
    tarn_list list{};
    tarn_list_initialize(&list);
    std::unordered_set<std::string> identifiers;
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t flags = data[at];
        const size_t length = std::min<size_t>(size_t(data[at + 1]) << 8 | data[at + 2], size - at - 3);
        at += 3;
        std::vector<uint8_t> datagram(data + at, data + at + length);
        at += length;
        char sender[17] = "192.168.0.20";
        if ((flags & 1) && datagram.size() >= 43) {
            std::memcpy(sender, datagram.data() + 27, 16);
            sender[16] = '\0';
        }
        if ((flags & 2) && !datagram.empty()) {
            uint8_t sum = 0;
            for (size_t i = 0; i + 1 < datagram.size(); ++i)
                sum = uint8_t(sum + datagram[i]);
            datagram.back() = sum;
        }
        qlx_discover_take_reply(&list, &identifiers, datagram.data(), datagram.size(), sender);
    }
    for (int32_t i = 0; tarn_list_node* node = tarn_list_get_item(&list, i); ++i)
        std::free(node->data);  // the records are the caller's, as QLX_Discover hands them out
    tarn_list_finalize(&list);
}
