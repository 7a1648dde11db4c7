// Start-up and the aligned allocator.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "MemoryPrefault.h"
#include "VectorAllocator.h"
#include "ipps.h"

namespace kelvo::vector {

namespace {

// The library's limit: one buffer holds at most 2^31 - 1 bytes.
constexpr std::uint64_t kMaxBufferBytes = 0x7FFFFFFF;

void* AlignedFromHeap(std::size_t bytes) { return std::aligned_alloc(kBufferAlignment, bytes); }

std::atomic<RawAllocator> g_rawAllocator{AlignedFromHeap};

// aligned_alloc wants a size that is a multiple of the alignment.
constexpr std::size_t RoundUpToAlignment(std::uint64_t bytes)
{
    return static_cast<std::size_t>((bytes + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment);
}

// The heap's failure is reported as operator new reports it: the installed new
// handler runs (it may free memory, throw or end the process) and the request
// is tried again; with no handler installed the caller gets null.
void* AllocateReportingFailure(std::size_t bytes)
{
    for (;;) {
        if (void* block = g_rawAllocator.load()(bytes)) {
            return block;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            return nullptr;
        }
        handler();
    }
}

// Counts the library refuses (below 1, or too many bytes) give null without
// troubling the new handler: that is the library's answer, not a heap failure.
template <class T>
T* AllocateElements(int len)
{
    if (len < 1) {
        return nullptr;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(len) * sizeof(T);
    if (bytes > kMaxBufferBytes) {
        return nullptr;
    }
    const std::size_t rounded = RoundUpToAlignment(bytes);
    void* block = AllocateReportingFailure(rounded);
    // Every buffer is filled right after it is made; a large one is mapped in
    // one go rather than a page fault at a time.
    kernel::PrefaultMemory(block, rounded);
    return static_cast<T*>(block);
}

} // namespace

RawAllocator SetRawAllocator(RawAllocator allocator) noexcept
{
    return g_rawAllocator.exchange(allocator != nullptr ? allocator : AlignedFromHeap);
}

} // namespace kelvo::vector

IppStatus ippInit() { return ippStsNoErr; }

Ipp32fc* ippsMalloc_32fc(int len) { return kelvo::vector::AllocateElements<Ipp32fc>(len); }

Ipp32f* ippsMalloc_32f(int len) { return kelvo::vector::AllocateElements<Ipp32f>(len); }

Ipp16s* ippsMalloc_16s(int len) { return kelvo::vector::AllocateElements<Ipp16s>(len); }

void ippsFree(void* ptr) { std::free(ptr); }
