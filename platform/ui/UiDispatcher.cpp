#include "UiDispatcher.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace ui {
namespace {

// One queued call: the caller waits on `finished` until the user-interface
// thread has run it.
struct PendingCall {
    const std::function<void()>* call = nullptr;
    std::exception_ptr failure;
    bool done = false;
};

struct Dispatcher {
    std::mutex lock;
    std::condition_variable finished;
    std::deque<PendingCall*> queue;
    std::function<void()> wakeUp;
    // Set by EndUiCalls: queued calls return without running.
    bool ended = false;
    // Signalled while calls are queued; the user-interface thread's waits
    // include it so that a queued call ends their sleep at once.
    kernel::HANDLE callsQueued = kernel::CreateEventW(true, false);
};

Dispatcher& TheDispatcher()
{
    static Dispatcher dispatcher;
    return dispatcher;
}

std::atomic<std::thread::id> g_uiThread{std::thread::id()};

// The oldest queued call, or null; the event is reset once the queue is empty.
PendingCall* TakeNext(Dispatcher& d)
{
    std::lock_guard guard(d.lock);
    if (d.queue.empty()) {
        return nullptr;
    }
    PendingCall* next = d.queue.front();
    d.queue.pop_front();
    if (d.queue.empty()) {
        kernel::ResetEvent(d.callsQueued);
    }
    return next;
}

} // namespace

void SetUiThread()
{
    TheDispatcher(); // its event exists before any other thread can queue
    g_uiThread.store(std::this_thread::get_id());
}

bool IsUiThread()
{
    const std::thread::id ui = g_uiThread.load();
    return ui != std::thread::id() && ui == std::this_thread::get_id();
}

void RunOnUiThread(const std::function<void()>& call)
{
    if (g_uiThread.load() == std::thread::id() || IsUiThread()) {
        call();
        return;
    }
    Dispatcher& d = TheDispatcher();
    PendingCall pending;
    pending.call = &call;
    std::function<void()> wakeUp;
    {
        std::lock_guard guard(d.lock);
        if (d.ended) {
            return;
        }
        d.queue.push_back(&pending);
        kernel::SetEvent(d.callsQueued);
        wakeUp = d.wakeUp;
    }
    if (wakeUp) {
        wakeUp();
    }
    std::unique_lock guard(d.lock);
    d.finished.wait(guard, [&] { return pending.done; });
    if (pending.failure) {
        std::rethrow_exception(pending.failure);
    }
}

std::function<void()> SetUiWakeUp(std::function<void()> wakeUp)
{
    Dispatcher& d = TheDispatcher();
    std::lock_guard guard(d.lock);
    return std::exchange(d.wakeUp, std::move(wakeUp));
}

void RunPendingUiCalls()
{
    Dispatcher& d = TheDispatcher();
    // One at a time, so that a call which itself waits (and so runs queued
    // calls) finds the rest of the queue still there.
    while (PendingCall* next = TakeNext(d)) {
        std::exception_ptr failure;
        try {
            (*next->call)();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard guard(d.lock);
            next->failure = std::move(failure);
            next->done = true;
        }
        d.finished.notify_all();
    }
}

kernel::DWORD WaitServingUi(kernel::HANDLE event, kernel::DWORD milliseconds)
{
    const kernel::HANDLE callsQueued = TheDispatcher().callsQueued;
    if (!IsUiThread() || event == kernel::INVALID_HANDLE_VALUE || callsQueued == kernel::INVALID_HANDLE_VALUE) {
        return kernel::WaitForSingleObject(event, milliseconds);
    }
    using Clock = std::chrono::steady_clock;
    const bool limited = milliseconds != kernel::INFINITE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? milliseconds : 0);
    const kernel::HANDLE events[] = {event, callsQueued};
    for (;;) {
        kernel::DWORD left = kernel::INFINITE;
        if (limited) {
            const auto now = Clock::now();
            left = now >= deadline ? 0
                                   : static_cast<kernel::DWORD>(
                                         std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
        }
        const kernel::DWORD result = kernel::WaitForAnyObject(events, left);
        if (result != kernel::WAIT_OBJECT_0 + 1) {
            return result;
        }
        RunPendingUiCalls();
    }
}

void EndUiCalls()
{
    Dispatcher& d = TheDispatcher();
    {
        std::lock_guard guard(d.lock);
        d.ended = true;
        // Their callers stop waiting; the calls themselves never run.
        for (PendingCall* waiting : d.queue) {
            waiting->done = true;
        }
        d.queue.clear();
        kernel::ResetEvent(d.callsQueued);
    }
    d.finished.notify_all();
}

void ResumeUiCalls()
{
    Dispatcher& d = TheDispatcher();
    std::lock_guard guard(d.lock);
    d.ended = false;
}

} // namespace ui
