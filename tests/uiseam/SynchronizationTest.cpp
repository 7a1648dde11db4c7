/*
 * Checks the kernel layer's events and critical section: reset rules under zero and short timed
 * waits, refusal of INVALID_HANDLE_VALUE, an endless wait ended from another thread, which handle
 * WaitForAnyObject reports and resets, the testing hooks that make creation fail and count open
 * events, and mutual exclusion through std::lock_guard. Each test makes its own events through
 * Event, which closes them when the test or loop iteration ends.
 */
#include <gtest/gtest.h>

#include <thread>

#include "KernelTesting.h"
#include "Synchronization.h"

namespace {

using namespace kernel;

// Closes the event at the end of the test.
struct Event {
    // Keeps whatever CreateEventW returned, INVALID_HANDLE_VALUE included; the destructor closes
    // it either way.
    HANDLE handle;
    Event(bool manualReset, bool signalled) : handle(CreateEventW(manualReset, signalled)) {}
    ~Event() { CloseHandle(handle); }
};

TEST(Synchronization, ResetRulesOfManualAndAutoResetEvents)
{
    struct Case {
        bool manualReset;
        bool initiallySignalled;
        bool setEvent;
        bool resetEvent;
        DWORD firstWait;
        DWORD secondWait;
    };
    // In the sixth row an auto-reset event created signalled passes the first wait, which consumes
    // the signal, so the second times out; made manual-reset (second row) it passes both. A reset
    // after the signal (fourth and last rows) leaves either kind unsignalled.
    const Case cases[] = {
        {true, false, false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {true, true, false, false, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {true, false, true, false, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {true, true, false, true, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {false, false, false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {false, true, false, false, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {false, false, true, false, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {false, false, true, true, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        // Tags failures with the row's flags, since every row runs inside this one test.
        SCOPED_TRACE(::testing::Message() << "manual " << c.manualReset << " initial " << c.initiallySignalled
                                        << " set " << c.setEvent << " reset " << c.resetEvent);
        Event event(c.manualReset, c.initiallySignalled);
        ASSERT_NE(event.handle, INVALID_HANDLE_VALUE);
        if (c.setEvent) {
            EXPECT_TRUE(SetEvent(event.handle));
        }
        if (c.resetEvent) {
            EXPECT_TRUE(ResetEvent(event.handle));
        }
        EXPECT_EQ(WaitForSingleObject(event.handle, 0), c.firstWait);
        EXPECT_EQ(WaitForSingleObject(event.handle, 10), c.secondWait);
    }
}

TEST(Synchronization, InvalidHandleIsRefused)
{
    EXPECT_FALSE(SetEvent(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(ResetEvent(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
    Event good(true, true);
    // The multi-handle wait fails as a whole when any handle is invalid, even though the other one
    // is signalled, and an empty list fails too.
    const HANDLE mixed[] = {good.handle, INVALID_HANDLE_VALUE};
    EXPECT_EQ(WaitForAnyObject(mixed, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForAnyObject({}, 0), WAIT_FAILED);
}

TEST(Synchronization, EndlessWaitEndsWhenAnotherThreadSetsTheEvent)
{
    Event started(true, false);
    Event go(false, false);
    // The helper sets go only after started, which the main thread sets just before its endless
    // wait, and Sleep(20) lets that wait begin, so the wait is ended by SetEvent on the other
    // thread.
    std::thread other([&] {
        EXPECT_EQ(WaitForSingleObject(started.handle, INFINITE), WAIT_OBJECT_0);
        Sleep(20);
        SetEvent(go.handle);
    });
    SetEvent(started.handle);
    EXPECT_EQ(WaitForSingleObject(go.handle, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(go.handle, 0), WAIT_TIMEOUT); // auto-reset by the wait
    other.join();
}

TEST(Synchronization, WaitForAnyReportsTheFirstSignalledAndResetsOnlyIt)
{
    Event autoA(false, false);
    Event autoB(false, false);
    Event manualC(true, false);
    const HANDLE all[] = {autoA.handle, autoB.handle, manualC.handle};
    EXPECT_EQ(WaitForAnyObject(all, 0), WAIT_TIMEOUT);

    SetEvent(autoB.handle);
    SetEvent(manualC.handle);
    // With B and C signalled, the lowest signalled index, 1, is reported and only auto-reset B is
    // reset; manual-reset C stays signalled, so the next two calls report 2. Once A is set, index
    // 0 wins over C and the wait resets A, which the single wait below confirms.
    EXPECT_EQ(WaitForAnyObject(all, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForAnyObject(all, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForAnyObject(all, 0), WAIT_OBJECT_0 + 2);

    SetEvent(autoA.handle);
    EXPECT_EQ(WaitForAnyObject(all, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoA.handle, 0), WAIT_TIMEOUT);
}

TEST(Synchronization, CreationCanBeMadeToFailAndOpenEventsAreCounted)
{
    // Counts are compared with the value at the start, not with zero, so events still open
    // elsewhere do not matter; a refused creation must add nothing and a close must take one off.
    const std::size_t before = kernel::testing::OpenEventCount();
    kernel::testing::SetEventCreationFails(true);
    EXPECT_EQ(CreateEventW(true, false), INVALID_HANDLE_VALUE);
    kernel::testing::SetEventCreationFails(false);
    EXPECT_EQ(kernel::testing::OpenEventCount(), before);

    HANDLE event = CreateEventW(false, false);
    ASSERT_NE(event, INVALID_HANDLE_VALUE);
    EXPECT_EQ(kernel::testing::OpenEventCount(), before + 1);
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_EQ(kernel::testing::OpenEventCount(), before);
}

TEST(Synchronization, CriticalSectionExcludesOtherThreads)
{
    CCriticalSection section;
    long counter = 0;
    // Each thread adds 100000 under the lock, so any lost update would leave counter below 200000;
    // std::lock_guard needs CCriticalSection to offer lock and unlock.
    auto add = [&] {
        for (int i = 0; i < 100000; ++i) {
            std::lock_guard guard(section);
            ++counter;
        }
    };
    std::thread a(add);
    std::thread b(add);
    a.join();
    b.join();
    EXPECT_EQ(counter, 200000);
}

} // namespace
