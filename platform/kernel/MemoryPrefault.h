#pragma once
// Pre-faulting of large, freshly allocated blocks. The first write to each
// page of new memory traps into the kernel, which finds, clears and maps a
// page; for a block of tens of megabytes that costs more than filling it.
// Done for the whole block at once and on several threads, it costs a
// fraction of that, and the reads and copies into the block then run at
// memory speed.

#include <cstddef>

namespace kernel {

// Blocks of at least this many bytes are worth pre-faulting.
inline constexpr std::size_t kPrefaultMinBytes = std::size_t{16} << 20;

// Maps every page of [block, block + bytes) as writable memory, leaving its
// contents as they are. Blocks below kPrefaultMinBytes are left alone, and so
// is any block where the system cannot do it: it only saves time.
void PrefaultMemory(void* block, std::size_t bytes) noexcept;

} // namespace kernel
