#pragma once
// A thread with its own message queue and no window, in the shape the
// engine's worker expects: CreateThread starts it, InitInstance runs first on
// the new thread, then Run calls OnIdle while no thread message waits, until
// WM_QUIT is posted to the thread's id; ExitInstance runs last.
//
// The owner of an object whose m_bAutoDelete is false waits for the thread's
// end (GetThreadEndEvent) before deleting the object: the thread uses the
// object until then.

#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "Synchronization.h"

namespace kernel {

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_USER = 0x0400;

// One message of a thread's queue.
struct MSG {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class CWinThread {
public:
    CWinThread();
    // Must not run while the thread runs (a derived class waits for the
    // thread's end first); the thread itself runs it when m_bAutoDelete is set.
    virtual ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Starts the thread at once; false when it could not be started or was
    // started before. The flags and the stack size are accepted for the
    // shape of the call; the system's defaults are used.
    bool CreateThread(DWORD createFlags = 0, UINT stackSize = 0);

    // Runs first on the new thread; false ends the thread (ExitInstance runs).
    virtual bool InitInstance();
    // The message loop: OnIdle while no thread message waits (blocking on the
    // queue once OnIdle returns false), until WM_QUIT; then ExitInstance.
    virtual int Run();
    // Called by Run while the thread's queue is empty; true asks for another call.
    virtual bool OnIdle(long idleCount);
    // Runs last on the thread; its result is the thread's exit code.
    virtual int ExitInstance();

    // Manual-reset, signalled once InitInstance has returned on the new
    // thread; InitInstanceSucceeded then tells what it returned.
    HANDLE GetStartedEvent() const { return startedEvent; }
    bool InitInstanceSucceeded() const;
    // Manual-reset, signalled once the thread has finished (after
    // ExitInstance) and no longer touches the object.
    HANDLE GetThreadEndEvent() const { return endEvent; }
    // True from a successful CreateThread until the thread has finished.
    bool IsThreadRunning() const;
    // True when called on this object's own thread.
    bool IsOwnThread() const { return thread.get_id() == std::this_thread::get_id(); }

    // Deleted by its own thread at the thread's end when set.
    bool m_bAutoDelete = true;
    // The thread's id for PostThreadMessageW; 0 until CreateThread.
    DWORD m_nThreadID = 0;

protected:
    // Waits until `event` is signalled (WAIT_OBJECT_0), a thread message is
    // queued (WAIT_OBJECT_0 + 1) or the time is up (WAIT_TIMEOUT): an idle
    // handler that waits for its own work and still sees WM_QUIT at once.
    DWORD WaitForEventOrThreadMessage(HANDLE event, DWORD milliseconds);

private:
    friend bool PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

    void ThreadMain();
    void Post(const MSG& msg);
    bool PeekThreadMessage(MSG* msg);

    std::thread thread;
    mutable std::mutex postedLock;
    std::deque<MSG> posted;
    // Signalled while the thread's queue holds a message.
    HANDLE postedEvent = INVALID_HANDLE_VALUE;
    HANDLE startedEvent = INVALID_HANDLE_VALUE;
    HANDLE endEvent = INVALID_HANDLE_VALUE;
    bool started = false;
    bool running = false;
    bool initSucceeded = false;
};

// Queues the message for the thread with this id; false when no such thread runs.
bool PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace kernel
