/*
 * Runs the conversion on the worker thread: InitInstance creates the engine, and each OnIdle call
 * waits for the queue's event, takes one message and passes it to Dispatch, which routes it to a
 * handler. Parameter requests go straight to the engine, while a conversion runs as a chain of
 * MsgSessionContinue messages, each doing one Execute step and queuing the next until the engine
 * is idle. Errors thrown by a handler are caught in OnIdle, given its name on the call stack and
 * reported, and the loop goes on.
 */
#include "WDruvoEngineThread.h"

#include <atomic>

#include "EngineTesting.h"
#include "KelvoError.h"
#include "WGetSetData.h"

namespace {

// Read and written only through the atomic, so a test on another thread can make the next engine
// creation fail without a lock.
std::atomic<bool> g_engineCreationFails{false};

std::unique_ptr<CWDruvoEngine> CreateEngine()
{
    if (g_engineCreationFails.load()) {
        throw new CKelvoError(ErrorAllocatingMemory);
    }
    return std::make_unique<CWDruvoEngine>();
}

} // namespace

namespace engine::testing {

void SetEngineCreationFails(bool fails) { g_engineCreationFails.store(fails); }

} // namespace engine::testing

// The engine goes with this part of the object, so the thread must have
// ended before it.
CWDruvoEngineThread::~CWDruvoEngineThread() { EndThread(); }

bool CWDruvoEngineThread::InitInstance()
{
    // The application deletes the object, after the thread's end.
    m_bAutoDelete = false;
    try {
        engine = CreateEngine();
    } catch (CKelvoError* e) {
        e->AddToCallStack("CWDruvoEngineThread::InitInstance");
        CKelvoError::Report(e);
        // The engine stays null and the thread ends, so no handler runs against it.
        return false;
    }
    return true;
}

bool CWDruvoEngineThread::OnIdle(long)
{
    try {
        // Blocks until there is work; a thread message (WM_QUIT) ends the
        // wait as well, so that the loop sees it at once.
        if (WaitForEventOrThreadMessage(messageEvent, kernel::INFINITE) != kernel::WAIT_OBJECT_0) {
            return true;
        }
        ThreadQueueMessage message;
        // An empty ring leaves the message untouched, and the next call waits again.
        if (!RetrieveMessage(&message)) {
            return true;
        }
        Dispatch(message);
    } catch (CKelvoError* e) {
        e->AddToCallStack("CWDruvoEngineThread::OnIdle");
        CKelvoError::Report(e);
    }
    return true;
}

void CWDruvoEngineThread::Dispatch(const ThreadQueueMessage& message)
{
    switch (message.messageId) {
    case MsgQuit:
        // The queue message becomes a WM_QUIT for this thread, so the message loop ends after this
        // call returns.
        kernel::PostThreadMessageW(m_nThreadID, kernel::WM_QUIT, 0, 0);
        break;
    case MsgGetParam:
        OnMsgGetParam(message.param);
        break;
    case MsgSetParam:
        OnMsgSetParam(message.param);
        break;
    case MsgSessionStart:
        OnMsgSessionStart();
        break;
    case MsgSessionStop:
        OnMsgSessionStop();
        break;
    case MsgSessionContinue:
        OnMsgSessionContinue();
        break;
    default:
        throw new CKelvoError("Unhandled message in thread queue.");
    }
}

void CWDruvoEngineThread::OnMsgGetParam(void* param)
{
    Traced("CWDruvoEngineThread::OnMsgGetParam", [&] {
        if (param == nullptr) {
            throw new CKelvoError("Null pointer to GetSet object.");
        }
        engine->GetParam(static_cast<CWGetSetData*>(param));
    });
}

void CWDruvoEngineThread::OnMsgSetParam(void* param)
{
    Traced("CWDruvoEngineThread::OnMsgSetParam", [&] {
        if (param == nullptr) {
            throw new CKelvoError("Null pointer to GetSet object.");
        }
        engine->SetParam(static_cast<CWGetSetData*>(param));
    });
}

void CWDruvoEngineThread::OnMsgSessionStart()
{
    Traced("CWDruvoEngineThread::OnMsgSessionStart", [&] {
        // Each continue message queues at most one successor, so a stale one left from a restarted
        // run would keep a second step chain alive; dropping every queued start and continue
        // leaves exactly the one put below.
        while (IsMessageInQueue(MsgSessionStart, true)) {
        }
        while (IsMessageInQueue(MsgSessionContinue, true)) {
        }
        engine->SetState(StateStart);
        PutMessage(MsgSessionContinue, nullptr);
    });
}

void CWDruvoEngineThread::OnMsgSessionStop() {}

void CWDruvoEngineThread::OnMsgSessionContinue()
{
    Traced("CWDruvoEngineThread::OnMsgSessionContinue", [&] {
        while (IsMessageInQueue(MsgSessionContinue, true)) {
        }
        // A waiting request goes first: the step message is put behind it.
        if (IsMessageInQueue(MsgGetParam, false) || IsMessageInQueue(MsgSetParam, false)) {
            PutMessage(MsgSessionContinue, nullptr);
            return;
        }
        // The chain ends when no successor is queued: either the engine was already idle or this
        // step made it so.
        if (engine->Execute() && engine->state != StateIdle) {
            PutMessage(MsgSessionContinue, nullptr);
        }
    });
}
