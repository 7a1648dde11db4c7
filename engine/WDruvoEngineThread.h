#pragma once
// The one worker thread of the process. It owns the conversion engine and
// drives it from its queue: it answers parameter requests, starts a
// conversion on MsgSessionStart, runs one engine step per MsgSessionContinue
// and ends its loop on MsgQuit. Errors that reach it are reported on this
// thread.
//
// Use: create the object on the user-interface thread, store it in
// pEngineThread, StartWorkerThread(). To end it, put MsgQuit and wait for
// GetThreadEndEvent() with ui::WaitServingUi (so that a message box or
// error report of the worker is still served), then delete the object.

#include <memory>

#include "WDruvoEngine.h"
#include "WUIThread.h"

class CWDruvoEngineThread : public CWUIThread {
public:
    CWDruvoEngineThread() = default;
    // Waits for the thread's end first, should it still run: the thread
    // uses the object until then. A thread that was not told to quit is
    // told so here; the step under way and a box it shows finish first.
    ~CWDruvoEngineThread() override;

    // Creates the engine; reports the error and ends the thread when it cannot.
    bool InitInstance() override;
    // Waits for a queue message (or a thread message such as WM_QUIT) and
    // handles one; reports an error and goes on. Always true.
    bool OnIdle(long idleCount) override;

    void OnMsgGetParam(void* param);
    void OnMsgSetParam(void* param);
    void OnMsgSessionStart();
    void OnMsgSessionStop();
    void OnMsgSessionContinue();

    // Null until InitInstance has created it on the new thread.
    std::unique_ptr<CWDruvoEngine> engine;

private:
    void Dispatch(const ThreadQueueMessage& message);
};
