#pragma once
// Scoped replacements of the vector layer's heap and of the process's new
// handler, so that a test can make allocations fail and always leaves the
// process as it found it.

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

// A heap with no room at all.
inline void* ExhaustedHeap(std::size_t) { return nullptr; }

} // namespace test
