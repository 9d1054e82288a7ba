#include <dlfcn.h>
#include <gtest/gtest.h>

#include "olvo_api.h"

// The shared library exports exactly its list: every name resolves, the test hook does not.
TEST(OlvoExports, ExactlyTheListIsExported)
{
    void* library = dlopen(OLVO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
#define OLVO_CHECK(ordinal, name) EXPECT_NE(dlsym(library, #name), nullptr) << #name;
    OLVO_EXPORT_LIST(OLVO_CHECK)
#undef OLVO_CHECK
    EXPECT_EQ(dlsym(library, "_ZN9olvo_hook5ResetEv"), nullptr);
    auto create = reinterpret_cast<Olvo_Handle (*)(int32_t)>(dlsym(library, "Olvo_CreateHandle"));
    auto remove = reinterpret_cast<int32_t (*)(Olvo_Handle)>(dlsym(library, "Olvo_DeleteHandle"));
    Olvo_Handle handle = create(0x20C);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(remove(handle), 0);
    dlclose(library);
}
