/*
 * Runs a windowless worker thread with its own message queue. CreateThread gives the object an id,
 * registers it in g_threads and starts ThreadMain, which runs InitInstance, signals startedEvent,
 * then Run (or just ExitInstance when InitInstance fails), and finally unregisters.
 * PostThreadMessageW finds the object by id and queues the message under postedLock, setting
 * postedEvent; Run drains the queue and blocks on that event when OnIdle asks for no more calls.
 * Without auto-delete, endEvent is signalled last so the owner knows when it may delete.
 */
#include "WinThread.h"

#include <atomic>
#include <map>
#include <system_error>

namespace kernel {
namespace {

// The running threads by id, so that posted can be posted to an id.
std::mutex g_threadsLock;
// Guarded by g_threadsLock; an object stays here only while its thread runs.
std::map<DWORD, CWinThread*> g_threads;
// Ids start at 1 so that 0 in m_nThreadID means not started.
std::atomic<DWORD> g_nextThreadId{1};

} // namespace

CWinThread::CWinThread()
    : postedEvent(CreateEventW(true, false)), startedEvent(CreateEventW(true, false)),
      endEvent(CreateEventW(true, false))
{
}

CWinThread::~CWinThread()
{
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id()) {
            // Joining from the thread itself would deadlock, so the auto-delete path detaches
            // instead.
            thread.detach(); // deleted by its own thread at its end
        } else {
            thread.join();
        }
    }
    CloseHandle(postedEvent);
    CloseHandle(startedEvent);
    CloseHandle(endEvent);
}

bool CWinThread::CreateThread(DWORD, UINT)
{
    {
        std::lock_guard guard(postedLock);
        if (started || postedEvent == INVALID_HANDLE_VALUE || startedEvent == INVALID_HANDLE_VALUE ||
            endEvent == INVALID_HANDLE_VALUE) {
            return false;
        }
        started = true;
        // Both flags are set before the thread exists, so a second CreateThread fails at once and
        // IsThreadRunning is true immediately.
        running = true;
    }
    const DWORD id = g_nextThreadId.fetch_add(1);
    m_nThreadID = id;
    {
        std::lock_guard threads(g_threadsLock);
        // Registering before the thread starts lets ThreadMain's erase always find the entry.
        g_threads[id] = this;
    }
    try {
        thread = std::thread(&CWinThread::ThreadMain, this);
    } catch (const std::system_error&) {
        {
            std::lock_guard threads(g_threadsLock);
            // Starting the thread failed: the registration and flags are rolled back so the object
            // looks never started.
            g_threads.erase(id);
        }
        std::lock_guard guard(postedLock);
        m_nThreadID = 0;
        started = false;
        running = false;
        return false;
    }
    return true;
}

bool CWinThread::InitInstance() { return true; }

bool CWinThread::OnIdle(long) { return false; }

int CWinThread::ExitInstance() { return 0; }

int CWinThread::Run()
{
    long idleCount = 0;
    for (;;) {
        MSG msg;
        while (!PeekThreadMessage(&msg)) {
            if (!OnIdle(idleCount++)) {
                // Post sets postedEvent and PeekThreadMessage resets it, both under postedLock, so
                // a message queued while OnIdle runs still wakes this wait.
                WaitForSingleObject(postedEvent, INFINITE);
            }
        }
        if (msg.message == WM_QUIT) {
            return ExitInstance();
        }
        // A thread without windows has nobody to hand other posted to.
        idleCount = 0;
    }
}

bool CWinThread::InitInstanceSucceeded() const
{
    std::lock_guard guard(postedLock);
    return initSucceeded;
}

bool CWinThread::IsThreadRunning() const
{
    std::lock_guard guard(postedLock);
    return running;
}

DWORD CWinThread::WaitForEventOrThreadMessage(HANDLE event, DWORD milliseconds)
{
    // The caller's event comes first, so it answers as WAIT_OBJECT_0 and a thread message as
    // WAIT_OBJECT_0 + 1.
    const HANDLE events[] = {event, postedEvent};
    return WaitForAnyObject(events, milliseconds);
}

void CWinThread::ThreadMain()
{
    const bool initialised = InitInstance();
    {
        std::lock_guard guard(postedLock);
        // Stored before startedEvent is set, so a thread woken by that event reads the final
        // value.
        initSucceeded = initialised;
    }
    SetEvent(startedEvent);
    if (initialised) {
        Run();
    } else {
        ExitInstance();
    }
    {
        std::lock_guard threads(g_threadsLock);
        // Unregistered before a possible delete: PostThreadMessageW holds g_threadsLock while
        // calling Post, so it cannot reach a deleted object.
        g_threads.erase(m_nThreadID);
    }
    if (m_bAutoDelete) {
        delete this;
        return;
    }
    {
        std::lock_guard guard(postedLock);
        running = false;
    }
    // The last touch of the object: after this the owner may delete it.
    SetEvent(endEvent);
}

void CWinThread::Post(const MSG& msg)
{
    std::lock_guard guard(postedLock);
    posted.push_back(msg);
    SetEvent(postedEvent);
}

bool CWinThread::PeekThreadMessage(MSG* msg)
{
    std::lock_guard guard(postedLock);
    if (posted.empty()) {
        return false;
    }
    *msg = posted.front();
    posted.pop_front();
    if (posted.empty()) {
        // The event is reset only once the queue is empty, so it stays set while any message
        // waits.
        ResetEvent(postedEvent);
    }
    return true;
}

bool PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard threads(g_threadsLock);
    const auto found = g_threads.find(threadId);
    if (found == g_threads.end()) {
        return false;
    }
    // The lock is held across Post so the thread cannot unregister and delete itself meanwhile.
    found->second->Post(MSG{message, wParam, lParam});
    return true;
}

} // namespace kernel
