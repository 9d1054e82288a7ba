#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "shared_memory.h"

using namespace win;

namespace {

std::string UniqueName() { return "TEST_SHM_" + std::to_string(getpid()); }

}  // namespace

TEST(SharedMemoryTest, CreatorAndReaderShareTheBlock)
{
    auto creator = SharedMemory::Create(UniqueName(), 280);
    ASSERT_NE(creator, nullptr);
    EXPECT_EQ(creator->size(), 280u);
    EXPECT_EQ(creator->data()[279], 0);
    creator->data()[276] = 1;

    auto reader = SharedMemory::Open(UniqueName());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->size(), 280u);
    EXPECT_EQ(reader->data()[276], 1);
    reader->data()[276] = 0;
    EXPECT_EQ(creator->data()[276], 0);

    // Only the owner may open it.
    std::string object = "/" + UniqueName() + "." + std::to_string(getuid());
    int fd = shm_open(object.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    close(fd);

    // The creator removes the name; a reader keeps its mapping.
    creator.reset();
    EXPECT_EQ(SharedMemory::Open(UniqueName()), nullptr);
    reader->data()[0] = 5;
    EXPECT_EQ(reader->data()[0], 5);
}

TEST(SharedMemoryTest, RefusesBadNamesAndMissingBlocks)
{
    EXPECT_EQ(SharedMemory::Create("../x", 10), nullptr);
    EXPECT_EQ(SharedMemory::Create("a/b", 10), nullptr);
    EXPECT_EQ(SharedMemory::Create("", 10), nullptr);
    EXPECT_EQ(SharedMemory::Create(UniqueName(), 0), nullptr);
    EXPECT_EQ(SharedMemory::Open(UniqueName() + "_none"), nullptr);
}

TEST(SharedMemoryTest, OneCreatorAtATime)
{
    auto first = SharedMemory::Create(UniqueName(), 280);
    ASSERT_NE(first, nullptr);
    first->data()[4] = 'T';
    EXPECT_EQ(SharedMemory::Create(UniqueName(), 280), nullptr);  // a live block is not taken over
    EXPECT_EQ(first->data()[4], 'T');
    auto reader = SharedMemory::Open(UniqueName(), 280);
    ASSERT_NE(reader, nullptr);
    first.reset();
    EXPECT_EQ(reader->data()[4], 0);  // zeroed before its name went
    EXPECT_NE(SharedMemory::Create(UniqueName(), 280), nullptr);
}

TEST(SharedMemoryTest, ReaderChecksModeAndSize)
{
    auto creator = SharedMemory::Create(UniqueName(), 280);
    ASSERT_NE(creator, nullptr);
    EXPECT_EQ(SharedMemory::Open(UniqueName(), 279), nullptr);
    EXPECT_NE(SharedMemory::Open(UniqueName(), 280), nullptr);
    std::string object = "/" + UniqueName() + "." + std::to_string(getuid());
    int fd = shm_open(object.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, 0644), 0);
    close(fd);
    EXPECT_EQ(SharedMemory::Open(UniqueName(), 280), nullptr);
}
