// The library as a caller that loads it by name sees it: every listed export resolves.
#include "olvope.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <set>
#include <string>

extern "C" int32_t RunOneFrameFromC(void);

namespace {

struct Export {
    int ordinal;
    const char* name;
};

// Each X(ordinal, name) entry becomes {ordinal, "name"}, so the table follows the header's export
// list and nothing has to be kept in step by hand.
#define OLVOPE_LIST_ENTRY(ordinal, name) {ordinal, #name},
constexpr Export kExports[] = {OLVOPE_EXPORT_LIST(OLVOPE_LIST_ENTRY)};
#undef OLVOPE_LIST_ENTRY

class LoadedLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(library, nullptr) << dlerror(); }
    void TearDown() override
    {
        if (library != nullptr)
            dlclose(library);
    }
    // Opened while the fixture is built, before SetUp. RTLD_NOW resolves every symbol at load, so
    // a missing dependency fails here rather than at the first call.
    void* library = dlopen(OLVOPE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
};

TEST_F(LoadedLibrary, ResolvesEveryListedName)
{
    std::set<int> ordinals;
    for (const Export& entry : kExports) {
        EXPECT_NE(dlsym(library, entry.name), nullptr) << entry.name;
        // insert reports false when the ordinal is already in the set, which catches a list entry
        // that repeats one.
        EXPECT_TRUE(ordinals.insert(entry.ordinal).second) << "ordinal " << entry.ordinal << " twice";
    }
    EXPECT_EQ(ordinals, (std::set<int>{1, 2, 3, 10, 20, 101, 111, 112, 301, 302, 303, 304, 305, 306}));
}

TEST_F(LoadedLibrary, ResolvedFunctionsHaveTheirListedTypes)
{
    // The resolved pointers are used through the header's own function types, as a caller that
    // loads the library by name would use them.
    auto* getVersion = reinterpret_cast<OlvoPe_GetVersion_Fn*>(dlsym(library, "OlvoPe_GetVersion"));
    auto* createHandle = reinterpret_cast<OlvoPe_CreateHandle_Fn*>(dlsym(library, "OlvoPe_CreateHandle"));
    auto* getFrameCount = reinterpret_cast<OlvoPe_GetFrameCount_Fn*>(dlsym(library, "OlvoPe_GetFrameCount"));
    auto* deleteHandle = reinterpret_cast<OlvoPe_DeleteHandle_Fn*>(dlsym(library, "OlvoPe_DeleteHandle"));
    ASSERT_TRUE(getVersion && createHandle && getFrameCount && deleteHandle);

    uint8_t major = 0, minor = 0;
    EXPECT_EQ(getVersion(&major, &minor), OLVOPE_OK);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);

    // An all-zero configuration enables nothing, yet the handle is still created with the default
    // frame count of 5.
    const int32_t config[OLVOPE_CONFIG_ENTRIES] = {};
    OlvoPe_Handle handle = createHandle(config, 1);
    ASSERT_NE(handle, nullptr);
    int32_t frameCount = 0;
    EXPECT_EQ(getFrameCount(handle, &frameCount), OLVOPE_OK);
    EXPECT_EQ(frameCount, 5);
    EXPECT_EQ(deleteHandle(handle), OLVOPE_OK);
}

// RunOneFrameFromC returns 42 only when its one frame reports age 30; otherwise it returns -1.
TEST(OlvoPeHeader, ServesACallerWrittenInC) { EXPECT_EQ(RunOneFrameFromC(), 42); }

}  // namespace
