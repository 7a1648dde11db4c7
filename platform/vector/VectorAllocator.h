#pragma once
// The heap allocation beneath ippsMalloc_*. It can be replaced so that tests
// can make the heap fail on demand, which a real heap will not do for the
// sizes the library accepts.

#include <cstddef>

namespace kelvo::vector {

// Alignment of every buffer from ippsMalloc_*.
inline constexpr std::size_t kBufferAlignment = 64;

// Returns `bytes` bytes (always a multiple of kBufferAlignment) aligned to
// kBufferAlignment, or null when the heap has no room. Whatever it returns is
// released with std::free by ippsFree.
using RawAllocator = void* (*)(std::size_t bytes);

// Installs `allocator` (null restores the C heap's aligned_alloc) and returns
// the one it replaces.
RawAllocator SetRawAllocator(RawAllocator allocator) noexcept;

} // namespace kelvo::vector
