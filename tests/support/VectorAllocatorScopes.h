#pragma once
// Scoped replacements of the vector layer's heap and of the process's new
// handler, so that a test can make allocations fail and always leaves the
// process as it found it.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "VectorAllocator.h"

namespace test {

class RawAllocatorScope {
public:
    explicit RawAllocatorScope(kelvo::vector::RawAllocator allocator)
        : previous_(kelvo::vector::SetRawAllocator(allocator))
    {
    }
    ~RawAllocatorScope() { kelvo::vector::SetRawAllocator(previous_); }
    RawAllocatorScope(const RawAllocatorScope&) = delete;
    RawAllocatorScope& operator=(const RawAllocatorScope&) = delete;

private:
    kelvo::vector::RawAllocator previous_;
};

class NewHandlerScope {
public:
    explicit NewHandlerScope(std::new_handler handler) : previous_(std::set_new_handler(handler)) {}
    ~NewHandlerScope() { std::set_new_handler(previous_); }
    NewHandlerScope(const NewHandlerScope&) = delete;
    NewHandlerScope& operator=(const NewHandlerScope&) = delete;

private:
    std::new_handler previous_;
};

// Records the largest buffer asked of the vector layer while it lives, so a
// test can tell that no buffer of a damaged header's size was allocated.
class AllocationSpy {
public:
    AllocationSpy() { largest_ = 0; }

    static std::size_t Largest() { return largest_; }

private:
    static void* Record(std::size_t bytes)
    {
        largest_ = std::max(largest_, bytes);
        return std::aligned_alloc(kelvo::vector::kBufferAlignment, bytes);
    }
    static inline std::size_t largest_ = 0;
    RawAllocatorScope scope_{&Record};
};

// A heap with no room at all.
inline void* ExhaustedHeap(std::size_t) { return nullptr; }

} // namespace test
