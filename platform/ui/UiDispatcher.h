#pragma once
// Runs modal user-interface calls of any thread on the user-interface thread.
//
// The window system allows windows only on the process's main thread, yet the
// worker thread shows message boxes and error dialogs and waits until they
// are closed. A worker's call is queued here and the worker blocks until the
// user-interface thread has run it. The user-interface thread runs queued
// calls from its event loop (the window layer installs a wake-up that asks
// the loop to call RunPendingUiCalls) and from every wait it makes on the
// worker (WaitServingUi), so the two threads never wait on each other.
//
// Nothing here knows about the window toolkit: the engine and its tests use
// it without a display.

#include <cstdint>
#include <functional>

#include "Synchronization.h"

namespace ui {

// Makes the calling thread the user-interface thread. Called once, by the
// program's main thread (or a test's) before any other thread starts.
void SetUiThread();
// True on the thread given to SetUiThread. False everywhere while none was set.
bool IsUiThread();

// Runs `call` on the user-interface thread and returns when it has returned.
// On the user-interface thread itself, or while no user-interface thread is
// set, the call runs directly. An exception the call throws (a CKelvoError
// pointer included) is rethrown to the caller.
void RunOnUiThread(const std::function<void()>& call);

// Installed by the window layer: asks the user-interface thread's event loop
// to call RunPendingUiCalls soon. Called on the queuing thread, right after a
// call was queued; must be safe to call from any thread. An empty function
// removes it. Returns the one it replaces.
std::function<void()> SetUiWakeUp(std::function<void()> wakeUp);

// Runs every call queued so far, in order (user-interface thread only).
void RunPendingUiCalls();

// Waits like kernel::WaitForSingleObject, and on the user-interface thread
// runs queued calls while it waits (a queued call ends the wait's sleep at
// once, is run, and the wait goes on). On other threads it is a plain wait.
kernel::DWORD WaitServingUi(kernel::HANDLE event, kernel::DWORD milliseconds);

// Once the program has begun to end, no window of another thread may appear
// any more. From EndUiCalls on, every call another thread queues, and every
// one still waiting in the queue, returns to its caller at once without
// running, as a dialog dismissed at once would (a message box answers IDOK,
// an error report shows nothing, a modal dialog gives its caller's default).
// Calls of the user-interface thread itself still run directly. Any thread
// may call it; ResumeUiCalls runs queued calls again (a test that goes on
// with the same user-interface thread).
void EndUiCalls();
void ResumeUiCalls();

} // namespace ui
