#pragma once
// The worker thread run the way the application runs it, for tests and
// benchmarks that need a live engine thread without the application.

#include <memory>

#include "Synchronization.h"
#include "UiDispatcher.h"
#include "WDruvoEngineThread.h"

namespace test {

// Runs a CWDruvoEngineThread the way the application does: created on this
// (the user-interface) thread, stored in pEngineThread, started with
// StartWorkerThread; at the end told to quit and waited for while this
// thread keeps serving its boxes, then deleted.
template <class Thread = CWDruvoEngineThread>
class WorkerRun {
public:
    WorkerRun()
    {
        ui::SetUiThread();
        thread = std::make_unique<Thread>();
        pEngineThread = thread.get();
        started = StartWorkerThread();
    }
    ~WorkerRun()
    {
        if constexpr (requires { thread->RunFreely(); }) {
            thread->RunFreely();
        }
        if (started) {
            Quit();
        }
        thread.reset();
        pEngineThread = nullptr;
    }
    WorkerRun(const WorkerRun&) = delete;
    WorkerRun& operator=(const WorkerRun&) = delete;

    // Puts MsgQuit and waits for the thread's end; false on a time-out.
    bool Quit(kernel::DWORD milliseconds = 20000)
    {
        thread->PutMessage(MsgQuit, nullptr);
        return WaitForEnd(milliseconds);
    }
    bool WaitForEnd(kernel::DWORD milliseconds = 20000)
    {
        return ui::WaitServingUi(thread->GetThreadEndEvent(), milliseconds) == kernel::WAIT_OBJECT_0;
    }

    std::unique_ptr<Thread> thread;
    bool started = false;
};

} // namespace test
