// Every export that takes a handle answers 20 for a NULL handle or a wrong signature, before it looks at
// anything else; the list comes from the export table.
#include "exchange_fixture.h"

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

using namespace tavikw_test;

namespace {

// Exports whose first argument is a handle are called with it and every other argument zero; the others
// are not called.
template <typename R, typename... Rest>
std::optional<int32_t> CallWithHandle(R (*fn)(TavikW_Handle*, Rest...), TavikW_Handle* handle)
{
    return static_cast<int32_t>(fn(handle, Rest{}...));
}

template <typename R, typename... Args>
std::optional<int32_t> CallWithHandle(R (*)(Args...), TavikW_Handle*)
{
    return std::nullopt;
}

struct Export {
    int ordinal;
    std::string name;
    std::function<std::optional<int32_t>(TavikW_Handle*)> call;
};

std::vector<Export> Exports()
{
    std::vector<Export> all;
#define TAVIKW_TEST_ENTRY(ordinal, name)                                                                               \
    all.push_back({ordinal, #name, [](TavikW_Handle* h) { return CallWithHandle(&name, h); }});
    TAVIKW_EXPORT_LIST(TAVIKW_TEST_ENTRY)
#undef TAVIKW_TEST_ENTRY
    return all;
}

}  // namespace

using BadHandle = Exchange;

TEST_F(BadHandle, EveryHandleExportAnswers20AndSendsNothing)
{
    uint32_t notAHandle[16] = {0x77766B74};  // the signature's bytes the wrong way round
    int taking = 0;
    for (const Export& e : Exports()) {
        for (TavikW_Handle* bad :
             {static_cast<TavikW_Handle*>(nullptr), reinterpret_cast<TavikW_Handle*>(notAHandle)}) {
            const auto result = e.call(bad);
            if (!result)
                break;
            EXPECT_EQ(*result, 20) << e.name;
            if (bad)
                ++taking;
        }
    }
    EXPECT_EQ(taking, 83);  // all but version, version text, handle creation and the handle-less pass-throughs
    EXPECT_TRUE(takeSent().empty());
}

// The pass-through exports' own argument checks are in pass_through_test.cpp.
bool PassThrough(int ordinal)
{
    return (ordinal >= 40 && ordinal <= 51) || ordinal == 100 || ordinal == 101 || (ordinal >= 103 && ordinal <= 151);
}

TEST_F(BadHandle, NullStatusAnswers2AndSendsNothing)
{
    int checked = 0;
    for (const Export& e : Exports()) {
        if (e.name == "TavikW_DeleteHandle" || e.name == "TavikW_AttachCamera" || PassThrough(e.ordinal))
            continue;
        const auto result = e.call(handle);  // every other argument NULL or zero
        if (!result)
            continue;
        EXPECT_EQ(*result, 2) << e.name;
        ++checked;
    }
    EXPECT_EQ(checked, 36);
    EXPECT_TRUE(takeSent().empty());
}
