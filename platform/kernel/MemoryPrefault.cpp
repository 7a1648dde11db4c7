#include "MemoryPrefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>

namespace kernel {

namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14
#endif

// More threads gain nothing: the kernel's page allocator becomes the limit.
constexpr unsigned kMaxThreads = 4;
constexpr std::size_t kMinSliceBytes = std::size_t{4} << 20;

void Populate(std::uintptr_t begin, std::uintptr_t end) noexcept
{
    // Fails harmlessly (EINVAL) on kernels without it.
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

} // namespace

void PrefaultMemory(void* block, std::size_t bytes) noexcept
{
    if (block == nullptr || bytes < kPrefaultMinBytes) {
        return;
    }
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Whole pages inside the block only: the partial pages at its ends may
    // belong to other allocations.
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t begin = (address + page - 1) / page * page;
    const std::uintptr_t end = (address + bytes) / page * page;
    if (end <= begin) {
        return;
    }
    const std::size_t span = end - begin;
    const unsigned threads = std::clamp<unsigned>(
        static_cast<unsigned>(std::min<std::size_t>(span / kMinSliceBytes, std::thread::hardware_concurrency())), 1u,
        kMaxThreads);
    const std::size_t slice = (span / threads + page - 1) / page * page;

    std::array<std::thread, kMaxThreads - 1> helpers;
    std::uintptr_t at = begin + slice;
    for (unsigned t = 1; t < threads && at < end; ++t, at += slice) {
        const std::uintptr_t stop = std::min(end, at + slice);
        try {
            helpers[t - 1] = std::thread(Populate, at, stop);
        } catch (...) {
            // No thread to spare: this thread does the slice.
            Populate(at, stop);
        }
    }
    Populate(begin, std::min(end, begin + slice));
    for (std::thread& helper : helpers) {
        if (helper.joinable()) {
            helper.join();
        }
    }
}

} // namespace kernel
