#include "Synchronization.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <new>
#include <thread>

#include "KernelTesting.h"

// All events share one lock and one condition variable. The program has a
// handful of events and at most a few threads waiting at a time, so waking
// every waiter on a SetEvent costs nothing worth measuring, and a wait for
// any of several events is a plain predicate wait.
struct kernel::EventObject {
    bool manualReset = false;
    bool signalled = false;
};

namespace kernel {
namespace {

std::mutex g_eventLock;
std::condition_variable g_eventChanged;
std::atomic<bool> g_creationFails{false};
std::atomic<std::size_t> g_openEvents{0};

using Clock = std::chrono::steady_clock;

// Index of the first signalled event, resetting it when it is auto-reset;
// -1 when none is signalled. Called with g_eventLock held.
int TakeSignalled(std::span<const HANDLE> events)
{
    for (std::size_t i = 0; i < events.size(); ++i) {
        EventObject* event = events[i];
        if (event->signalled) {
            if (!event->manualReset) {
                event->signalled = false;
            }
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

HANDLE CreateEventW(bool manualReset, bool initiallySignalled)
{
    if (g_creationFails.load()) {
        return INVALID_HANDLE_VALUE;
    }
    auto* event = new (std::nothrow) EventObject{manualReset, initiallySignalled};
    if (event != nullptr) {
        ++g_openEvents;
    }
    return event;
}

bool SetEvent(HANDLE event)
{
    if (event == INVALID_HANDLE_VALUE) {
        return false;
    }
    {
        std::lock_guard lock(g_eventLock);
        event->signalled = true;
    }
    g_eventChanged.notify_all();
    return true;
}

bool ResetEvent(HANDLE event)
{
    if (event == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::lock_guard lock(g_eventLock);
    event->signalled = false;
    return true;
}

DWORD WaitForAnyObject(std::span<const HANDLE> events, DWORD milliseconds)
{
    if (events.empty() || std::find(events.begin(), events.end(), INVALID_HANDLE_VALUE) != events.end()) {
        return WAIT_FAILED;
    }
    std::unique_lock lock(g_eventLock);
    int index = -1;
    auto signalled = [&] { return (index = TakeSignalled(events)) >= 0; };
    if (milliseconds == INFINITE) {
        g_eventChanged.wait(lock, signalled);
    } else {
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        if (!g_eventChanged.wait_until(lock, deadline, signalled)) {
            return WAIT_TIMEOUT;
        }
    }
    return WAIT_OBJECT_0 + static_cast<DWORD>(index);
}

DWORD WaitForSingleObject(HANDLE event, DWORD milliseconds)
{
    const HANDLE events[] = {event};
    return WaitForAnyObject(events, milliseconds);
}

bool CloseHandle(HANDLE event)
{
    if (event == INVALID_HANDLE_VALUE) {
        return false;
    }
    delete event;
    --g_openEvents;
    return true;
}

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

namespace testing {

void SetEventCreationFails(bool fails) { g_creationFails.store(fails); }

std::size_t OpenEventCount() { return g_openEvents.load(); }

} // namespace testing

} // namespace kernel
