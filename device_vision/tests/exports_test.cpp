// libTavikW.so exports exactly the names of its export table (as nm -D lists them), each resolving.
#include "tavikw_api.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

#define TAVIKW_NAME(ordinal, name) #name,
const std::set<std::string> exportTable = {TAVIKW_EXPORT_LIST(TAVIKW_NAME)};
#undef TAVIKW_NAME

std::set<std::string> DefinedDynamicSymbols(const std::string& path)
{
    std::set<std::string> names;
    FILE* nm = popen(("nm -D --defined-only --format=posix '" + path + "'").c_str(), "r");
    if (!nm)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        const std::string text(line);
        names.insert(text.substr(0, text.find(' ')));
    }
    pclose(nm);
    return names;
}

TEST(Exports, LibraryExportsExactlyTheTable)
{
    EXPECT_EQ(exportTable.size(), 95u);
    EXPECT_EQ(DefinedDynamicSymbols(TAVIKW_LIBRARY_PATH), exportTable);
}

TEST(Exports, EveryNameResolves)
{
    void* library = dlopen(TAVIKW_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const std::string& name : exportTable)
        EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
    // Left loaded: FFmpeg's libraries, which libqlx brings, lose memory when they are unloaded.
}

}  // namespace
