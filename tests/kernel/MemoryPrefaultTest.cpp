// Pre-faulting maps every whole page of a large block and changes none of its
// bytes; small blocks and null are left alone.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "MemoryPrefault.h"

namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

// A fresh anonymous mapping, unmapped by its destructor.
class Mapping {
public:
    explicit Mapping(std::size_t bytes) : size(bytes)
    {
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
    }
    ~Mapping()
    {
        if (base != nullptr) {
            ::munmap(base, size);
        }
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    // Whether each page is in memory.
    std::vector<bool> Resident() const
    {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> bits((size + page - 1) / page);
        EXPECT_EQ(::mincore(base, size, bits.data()), 0);
        std::vector<bool> resident;
        for (const unsigned char b : bits) {
            resident.push_back((b & 1) != 0);
        }
        return resident;
    }

    unsigned char* base = nullptr;
    std::size_t size;
};

bool KernelCanPopulate()
{
    const Mapping probe(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
    return probe.base != nullptr && ::madvise(probe.base, probe.size, MADV_POPULATE_WRITE) == 0;
}

TEST(MemoryPrefault, MapsEveryWholePageOfALargeBlockAndKeepsItsBytes)
{
    if (!KernelCanPopulate()) {
        GTEST_SKIP() << "the kernel cannot populate pages in advance";
    }
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Not a multiple of the slice or page size, starting mid-page, with a
    // few pages already written before.
    const std::size_t bytes = kernel::kPrefaultMinBytes + 5 * page + 123;
    Mapping map(bytes + 2 * page);
    ASSERT_NE(map.base, nullptr);
    unsigned char* block = map.base + 100;
    for (std::size_t at = 0; at < bytes; at += 7 * page + 13) {
        block[at] = static_cast<unsigned char>(at % 251 + 1);
    }
    kernel::PrefaultMemory(block, bytes);

    const std::vector<bool> resident = map.Resident();
    // The pages wholly inside the block; the first and last are partly
    // outside it and need not be mapped.
    const std::size_t firstWhole = 1;
    const std::size_t endWhole = (100 + bytes) / page;
    for (std::size_t p = firstWhole; p < endWhole; ++p) {
        ASSERT_TRUE(resident[p]) << "page " << p << " of " << endWhole;
    }
    for (std::size_t at = 0; at < bytes; ++at) {
        const unsigned char want = at % (7 * page + 13) == 0 ? static_cast<unsigned char>(at % 251 + 1) : 0;
        ASSERT_EQ(block[at], want) << "byte " << at;
    }
}

TEST(MemoryPrefault, SmallBlocksAndNullAreLeftAlone)
{
    const std::size_t bytes = kernel::kPrefaultMinBytes - 1;
    Mapping map(bytes);
    ASSERT_NE(map.base, nullptr);
    kernel::PrefaultMemory(map.base, bytes);
    kernel::PrefaultMemory(nullptr, kernel::kPrefaultMinBytes * 2);
    for (const bool r : map.Resident()) {
        ASSERT_FALSE(r);
    }
}

} // namespace
