#include "WUIThread.h"

#include <memory>

#include "KelvoError.h"
#include "UiDispatcher.h"
#include "WDruvoEngine.h"
#include "WGetSetData.h"

CWUIThread* pEngineThread = nullptr;

namespace {

// One request exchange on the requesting thread: create the record, let
// `fill` describe it, queue it as `messageId`, wait for the answer, rethrow a
// copy of the worker's error, and let `answer` read the result.
template <class Fill, class Answer>
void Exchange(const char* name, ThreadQueueMessageId messageId, Fill&& fill, Answer&& answer)
{
    std::unique_ptr<CWGetSetData> request;
    try {
        if (pEngineThread == nullptr) {
            throw new CKelvoError("Null pointer to input data.");
        }
        request = std::make_unique<CWGetSetData>();
        // Without its event the request could not be waited for: the worker
        // would still be using it when the wait had already failed.
        if (request->doneEvent == kernel::INVALID_HANDLE_VALUE) {
            throw new CKelvoError(ErrorAllocatingMemory);
        }
        fill(*request);
        pEngineThread->PutMessage(messageId, request.get());
        request->WaitForDone();
        if (const CKelvoError* e = request->GetError()) {
            throw e->Clone();
        }
        answer(*request);
    } catch (CKelvoError* e) {
        // An abandoned request belongs to the worker, which destroys it.
        if (request && request->IsTimedOut()) {
            (void)request.release();
        }
        e->AddToCallStack(name);
        throw;
    }
}

constexpr const char* kSetParam = "CWUIThread::SetParam";
constexpr const char* kGetParam = "CWUIThread::GetParam";

void NoAnswer(const CWGetSetData&) {}

} // namespace

CWUIThread::~CWUIThread() { EndThread(); }

void CWUIThread::EndThread()
{
    if (IsThreadRunning() && !IsOwnThread()) {
        kernel::PostThreadMessageW(m_nThreadID, kernel::WM_QUIT, 0, 0);
        ui::WaitServingUi(GetThreadEndEvent(), kernel::INFINITE);
    }
}

bool CWUIThread::InitInstance() { return true; }

bool CWUIThread::OnIdle(long)
{
    // A worker thread has no main window, so the first call has nobody to
    // announce the thread to; it only notes that it ran.
    announced = true;
    try {
        if (WaitForEventOrThreadMessage(messageEvent, kernel::INFINITE) != kernel::WAIT_OBJECT_0) {
            return true;
        }
        ThreadQueueMessage message;
        if (RetrieveMessage(&message) && message.messageId == MsgQuit) {
            kernel::PostThreadMessageW(m_nThreadID, kernel::WM_QUIT, 0, 0);
        }
    } catch (CKelvoError* e) {
        CKelvoError::Report(e);
    }
    return true;
}

void CWUIThread::SetParam(std::int32_t value, std::int32_t paramId)
{
    Exchange(
        kSetParam, MsgSetParam,
        [&](CWGetSetData& r) {
            r.dataType = ParamKindInteger;
            r.paramId = paramId;
            r.intValue = value;
        },
        NoAnswer);
}

void CWUIThread::SetParam(const wchar_t* value, std::int32_t paramId)
{
    Exchange(
        kSetParam, MsgSetParam,
        [&](CWGetSetData& r) {
            r.dataType = ParamKindWideString;
            r.paramId = paramId;
            r.stringValue = value;
        },
        NoAnswer);
}

void CWUIThread::SetParam(ui::HWND window)
{
    Exchange(
        kSetParam, MsgSetParam,
        [&](CWGetSetData& r) {
            r.dataType = ParamKindWindow;
            r.paramId = ParamOwnerWindow;
            r.windowValue = window;
        },
        NoAnswer);
}

void CWUIThread::GetParam(std::int32_t* value, std::int32_t paramId)
{
    Exchange(
        kGetParam, MsgGetParam, [&](CWGetSetData& r) { r.paramId = paramId; },
        [&](const CWGetSetData& r) {
            if (r.dataType != ParamKindInteger) {
                throw new CKelvoError("Returned data type was not integer, which was expected.");
            }
            *value = r.intValue;
        });
}

void CWUIThread::GetParam(const wchar_t** value, std::int32_t paramId)
{
    Exchange(
        kGetParam, MsgGetParam, [&](CWGetSetData& r) { r.paramId = paramId; },
        [&](const CWGetSetData& r) {
            if (r.dataType != ParamKindWideString) {
                throw new CKelvoError("Returned data type was not wide character, which was expected.");
            }
            *value = r.stringValue;
        });
}

bool StartWorkerThread()
{
    if (pEngineThread == nullptr) {
        return false;
    }
    try {
        pEngineThread->Initialize();
    } catch (CKelvoError* e) {
        delete e;
        return false;
    }
    return pEngineThread->CreateThread(0, 0);
}
