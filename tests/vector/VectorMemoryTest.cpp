// The vector layer's allocator: alignment, the counts it refuses, and how a
// failing heap is reported through the process's new handler.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "VectorAllocatorScopes.h"
#include "ipps.h"

namespace {

using kelvo::vector::RawAllocator;
using kelvo::vector::SetRawAllocator;
using test::NewHandlerScope;
using test::RawAllocatorScope;

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// What the fake heaps and handlers below saw.
struct Observed {
    // The fixture resets all three before each test, and some tests reset them between phases;
    // lastBytes is the size last asked of FailingHeap.
    int heapCalls = 0;
    int handlerCalls = 0;
    std::size_t lastBytes = 0;
};
// Global because the heaps and handlers are plain function pointers and have no other place to
// report to.
Observed g_seen;

void* FailingHeap(std::size_t bytes)
{
    ++g_seen.heapCalls;
    g_seen.lastBytes = bytes;
    return nullptr;
}

// Fails once, then serves: a heap that the new handler made room in.
void* HeapThatRecovers(std::size_t bytes)
{
    ++g_seen.heapCalls;
    // heapCalls is raised first, so the first request sees 1 and fails; later requests get memory
    // aligned to kBufferAlignment.
    return g_seen.heapCalls == 1 ? nullptr : std::aligned_alloc(kelvo::vector::kBufferAlignment, bytes);
}

struct OutOfMemoryMarker {};

void ThrowingHandler()
{
    ++g_seen.handlerCalls;
    throw OutOfMemoryMarker{};
}

// A handler that gives up: it removes itself, so the allocation ends with null.
void HandlerThatGivesUp()
{
    ++g_seen.handlerCalls;
    // With no handler left the allocator stops retrying and returns null after its second heap
    // request.
    std::set_new_handler(nullptr);
}

void CountingHandler() { ++g_seen.handlerCalls; }

// Pairs each typed allocation function, adapted by a lambda to return void*, with its element size
// so that every test can loop over all three.
struct Allocator {
    const char* name;
    void* (*allocate)(int len);
    std::size_t elementBytes;
};

// For example an 8-byte complex element gives LargestAccepted of 2147483647 / 8 = 268435455, a
// 4-byte float 536870911 and a 2-byte integer 1073741823.
constexpr Allocator kAllocators[] = {
    {"ippsMalloc_32fc", [](int len) -> void* { return ippsMalloc_32fc(len); }, sizeof(Ipp32fc)},
    {"ippsMalloc_32f", [](int len) -> void* { return ippsMalloc_32f(len); }, sizeof(Ipp32f)},
    {"ippsMalloc_16s", [](int len) -> void* { return ippsMalloc_16s(len); }, sizeof(Ipp16s)},
};

// The largest count whose buffer stays within 2^31 - 1 bytes.
int LargestAccepted(const Allocator& a) { return static_cast<int>(0x7FFFFFFF / a.elementBytes); }

class VectorMemory : public ::testing::Test {
protected:
    void SetUp() override { g_seen = {}; }
};

} // namespace

TEST_F(VectorMemory, BuffersAreAlignedAndHoldTheirWholeLength)
{
    for (const auto& a : kAllocators) {
        for (const int len : {1, 2, 3, 15, 16, 17, 1000, 4097}) {
            SCOPED_TRACE(::testing::Message() << a.name << " of " << len);
            void* p = a.allocate(len);
            ASSERT_NE(p, nullptr);
            // Every buffer, whatever its length, must start on a 64-byte boundary.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
            // Under AddressSanitizer this fails if the buffer is shorter.
            std::memset(p, 0xA5, static_cast<std::size_t>(len) * a.elementBytes);
            ippsFree(p);
        }
    }
    // ippsFree must accept null.
    ippsFree(nullptr);
}

TEST_F(VectorMemory, RefusedCountsGiveNullWithoutAskingTheHeapOrTheHandler)
{
    RawAllocatorScope heap(FailingHeap);
    NewHandlerScope handler(CountingHandler);
    for (const auto& a : kAllocators) {
        // Zero, negative counts and any count past LargestAccepted are refused before heap or
        // handler are asked; for 8-byte elements 268435456 is the first count refused.
        for (const int len : {0, -1, kIntMin, LargestAccepted(a) + 1, kIntMax}) {
            SCOPED_TRACE(::testing::Message() << a.name << " of " << len);
            EXPECT_EQ(a.allocate(len), nullptr);
        }
    }
    EXPECT_EQ(g_seen.heapCalls, 0);
    EXPECT_EQ(g_seen.handlerCalls, 0);
}

TEST_F(VectorMemory, TheLargestAcceptedCountReachesTheHeapRoundedToTheAlignment)
{
    // The fake heap records the request instead of reserving 2 GiB.
    RawAllocatorScope heap(FailingHeap);
    NewHandlerScope handler(nullptr);
    for (const auto& a : kAllocators) {
        SCOPED_TRACE(a.name);
        g_seen = {};
        EXPECT_EQ(a.allocate(LargestAccepted(a)), nullptr);
        EXPECT_EQ(g_seen.heapCalls, 1);
        // LargestAccepted times the element size is 2147483640, 2147483644 or 2147483646 bytes,
        // each rounded up to a multiple of 64 to give 2^31; three elements (24, 12 or 6 bytes)
        // round up to 64 the same way.
        EXPECT_EQ(g_seen.lastBytes, std::size_t{1} << 31);
        g_seen = {};
        EXPECT_EQ(a.allocate(3), nullptr);
        EXPECT_EQ(g_seen.lastBytes, 64u);
    }
}

TEST_F(VectorMemory, AFailingHeapWithoutNewHandlerGivesNull)
{
    RawAllocatorScope heap(FailingHeap);
    NewHandlerScope handler(nullptr);
    for (const auto& a : kAllocators) {
        EXPECT_EQ(a.allocate(100), nullptr) << a.name;
    }
    // Without a handler each allocator asks the heap once and returns null without retrying.
    EXPECT_EQ(g_seen.heapCalls, 3);
}

TEST_F(VectorMemory, AFailingHeapCallsTheInstalledNewHandler)
{
    RawAllocatorScope heap(FailingHeap);
    NewHandlerScope handler(ThrowingHandler);
    for (const auto& a : kAllocators) {
        // The handler runs after the first failure and its exception passes out of the allocation
        // function, so the heap is asked once per allocator.
        EXPECT_THROW(a.allocate(100), OutOfMemoryMarker) << a.name;
    }
    EXPECT_EQ(g_seen.handlerCalls, 3);
    EXPECT_EQ(g_seen.heapCalls, 3);
}

TEST_F(VectorMemory, AllocationIsRetriedWhileTheHandlerReturns)
{
    {
        RawAllocatorScope heap(FailingHeap);
        NewHandlerScope handler(HandlerThatGivesUp);
        // The heap fails, the handler removes itself, the retry fails too, and null comes back
        // because no handler is left.
        EXPECT_EQ(ippsMalloc_32f(100), nullptr);
        EXPECT_EQ(g_seen.handlerCalls, 1);
        EXPECT_EQ(g_seen.heapCalls, 2);
    }
    g_seen = {};
    {
        RawAllocatorScope heap(HeapThatRecovers);
        NewHandlerScope handler(CountingHandler);
        // The handler returns without freeing anything, so the allocator retries, and the heap
        // serves its second request.
        Ipp32fc* p = ippsMalloc_32fc(100);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
        EXPECT_EQ(g_seen.handlerCalls, 1);
        EXPECT_EQ(g_seen.heapCalls, 2);
        ippsFree(p);
    }
}

TEST_F(VectorMemory, RestoringTheDefaultHeapServesAgain)
{
    // SetRawAllocator returns the allocator it replaces; null brings back the default heap, which
    // must serve at once. The original is put back at the end for the tests that follow.
    const RawAllocator original = SetRawAllocator(FailingHeap);
    EXPECT_EQ(SetRawAllocator(nullptr), &FailingHeap);
    Ipp16s* p = ippsMalloc_16s(10);
    EXPECT_NE(p, nullptr);
    ippsFree(p);
    SetRawAllocator(original);
}
