// libqlx.so exports exactly the names of its export table, and every one of them resolves.
#include "qlx_api.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

namespace {

#define QLX_NAME(ordinal, name) #name,
const std::set<std::string> kExports = {QLX_EXPORT_LIST(QLX_NAME)};
#undef QLX_NAME

// Defined, global function and object symbols of the library's dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const char* path)
{
    std::set<std::string> names;
    int fd = open(path, O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0)
        return names;
    void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    const auto* base = static_cast<const uint8_t*>(map);
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(base);
    const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(base + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM)
            continue;
        const auto* symbols = reinterpret_cast<const ElfW(Sym)*>(base + sections[i].sh_offset);
        const char* strings = reinterpret_cast<const char*>(base + sections[sections[i].sh_link].sh_offset);
        size_t count = sections[i].sh_size / sizeof(ElfW(Sym));
        for (size_t s = 1; s < count; ++s)
            if (symbols[s].st_shndx != SHN_UNDEF && ELF64_ST_BIND(symbols[s].st_info) != STB_LOCAL)
                names.insert(strings + symbols[s].st_name);
    }
    munmap(map, static_cast<size_t>(st.st_size));
    return names;
}

TEST(Exports, TheTableIsSeventyOneNames) { EXPECT_EQ(kExports.size(), 71u); }

TEST(Exports, LibraryExportsExactlyTheTable) { EXPECT_EQ(DefinedDynamicSymbols(QLX_LIBRARY_PATH), kExports); }

TEST(Exports, EveryNameResolves)
{
    void* library = dlopen(QLX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const std::string& name : kExports)
        EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
    // Left loaded: FFmpeg's libraries, which libqlx brings, lose memory when they are unloaded.
}

}  // namespace
