#pragma once
// The base of the worker thread: a thread with its own message loop that is
// also a message queue, plus the synchronous parameter requests through
// which the user-interface thread sets and reads the engine's parameters.

#include <cstdint>

#include "ModalSeam.h"
#include "WThreadQueue.h"
#include "WinThread.h"

class CWUIThread : public CWThreadQueue, public kernel::CWinThread {
public:
    CWUIThread() = default;
    // Ends the thread first should it still run (see EndThread).
    ~CWUIThread() override;

    bool InitInstance() override;
    // Takes one queued message: MsgQuit ends the loop, anything else is dropped.
    bool OnIdle(long idleCount) override;

    // Requests to the one worker thread (pEngineThread), whatever object
    // they are called through. Each blocks until the worker has answered; an
    // error of the worker is thrown here as a copy.
    static void SetParam(std::int32_t value, std::int32_t paramId);
    static void SetParam(const wchar_t* value, std::int32_t paramId);
    // Sets ParamOwnerWindow.
    static void SetParam(ui::HWND window);
    static void GetParam(std::int32_t* value, std::int32_t paramId);
    // Hands out the engine's own text (null when none is stored): copy it at once.
    static void GetParam(const wchar_t** value, std::int32_t paramId);

    // Set by the first OnIdle of this base class.
    bool announced = false;

protected:
    // For destructors: when the thread still runs, posts WM_QUIT to it and
    // waits for its end, serving the user-interface thread's queued calls
    // meanwhile; the step under way and a box it shows finish first. The
    // thread uses the object until its end.
    void EndThread();
};

// The process's one worker thread; owned by the application, which sets it
// before StartWorkerThread and clears it after deleting the object.
extern CWUIThread* pEngineThread;

// Initialises the worker's queue and starts its thread; false (nothing
// shown) when the queue cannot be initialised or the thread not started.
bool StartWorkerThread();
