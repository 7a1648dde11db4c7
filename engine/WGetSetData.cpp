#include "WGetSetData.h"

#include <mutex>

#include "UiDispatcher.h"

kernel::CCriticalSection GetSetLock;

CWGetSetData::CWGetSetData() : doneEvent(kernel::CreateEventW(true, false)) {}

CWGetSetData::~CWGetSetData()
{
    if (doneEvent != kernel::INVALID_HANDLE_VALUE) {
        kernel::CloseHandle(doneEvent);
    }
}

void CWGetSetData::SetError(CKelvoError* e) { error.reset(e); }

void CWGetSetData::WaitForDone()
{
    // On the user-interface thread the wait keeps running the calls the
    // worker queues there (a message box, an error report), so the two
    // threads never wait on each other.
    const kernel::DWORD result = ui::WaitServingUi(doneEvent, kernel::INFINITE);
    std::lock_guard guard(GetSetLock);
    if (result == kernel::WAIT_FAILED) {
        SetError(new CKelvoError("Error while waiting for a Get or Set operation to complete.",
                                 "CWGetSetData::WaitForDone"));
    }
}

bool CWGetSetData::IsTimedOut() const
{
    std::lock_guard guard(GetSetLock);
    return timedOut;
}
