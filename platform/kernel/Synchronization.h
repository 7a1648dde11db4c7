#pragma once
// Events, critical sections and Sleep in the shape the engine's thread code
// uses them: manual- or auto-reset events reached through handles, waits
// with a time-out in milliseconds, and a lock object.

#include <cstdint>
#include <mutex>
#include <span>

namespace kernel {

struct EventObject;
// An event handle. INVALID_HANDLE_VALUE (null) stands for "no event".
using HANDLE = EventObject*;
inline constexpr HANDLE INVALID_HANDLE_VALUE = nullptr;

using DWORD = std::uint32_t;
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// A new unnamed event; INVALID_HANDLE_VALUE when it cannot be created.
HANDLE CreateEventW(bool manualReset, bool initiallySignalled);
// False for INVALID_HANDLE_VALUE.
bool SetEvent(HANDLE event);
bool ResetEvent(HANDLE event);
// WAIT_OBJECT_0 when the event is (or becomes) signalled within `milliseconds`
// (INFINITE: no limit), WAIT_TIMEOUT when not, WAIT_FAILED for an invalid
// handle. An auto-reset event is reset by the wait that sees it signalled.
DWORD WaitForSingleObject(HANDLE event, DWORD milliseconds);
// Waits until any of the events is signalled: WAIT_OBJECT_0 + the index of
// the first signalled one (an auto-reset event among them is reset by the
// wait), WAIT_TIMEOUT, or WAIT_FAILED when a handle is invalid or the list
// is empty.
DWORD WaitForAnyObject(std::span<const HANDLE> events, DWORD milliseconds);
// Releases the event; false for INVALID_HANDLE_VALUE.
bool CloseHandle(HANDLE event);

// Suspends the calling thread; Sleep(0) gives up the rest of the time slice.
void Sleep(DWORD milliseconds);

// A non-recursive lock, usable with std::lock_guard / std::unique_lock.
class CCriticalSection {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Lock() { mutex.lock(); }
    void Unlock() { mutex.unlock(); }
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }

private:
    std::mutex mutex;
};

} // namespace kernel
