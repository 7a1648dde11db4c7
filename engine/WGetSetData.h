#pragma once
// One synchronous parameter request between the user-interface thread and
// the worker: the requester fills it, queues it, and waits on its event; the
// worker performs it, attaches any error, and signals the event.

#include <cstdint>
#include <memory>

#include "KelvoError.h"
#include "ModalSeam.h"
#include "Synchronization.h"

// The kind of value a request carries.
enum ParamKind : std::int32_t {
    ParamKindInteger = 2,    // intValue
    ParamKindWideString = 7, // stringValue
    ParamKindWindow = 8,     // windowValue
};

// Guards the timedOut flag of every request.
extern kernel::CCriticalSection GetSetLock;

class CWGetSetData {
public:
    // Every field zero and a new unsignalled manual-reset event
    // (INVALID_HANDLE_VALUE when none could be created).
    CWGetSetData();
    ~CWGetSetData();
    CWGetSetData(const CWGetSetData&) = delete;
    CWGetSetData& operator=(const CWGetSetData&) = delete;

    // Replaces (and deletes) the error attached before; takes ownership of e.
    void SetError(CKelvoError* e);
    // Waits for the worker's answer, serving the user-interface thread's
    // queued calls meanwhile; a failed wait attaches an error.
    void WaitForDone();
    bool IsTimedOut() const;
    // The attached error, still owned by the request; null when none.
    CKelvoError* GetError() const { return error.get(); }

    // Set by a requester that gave up waiting: the worker then destroys the
    // request itself. Read and written under GetSetLock.
    bool timedOut = false;
    std::int32_t dataType = 0;
    std::int32_t paramId = 0;
    std::int32_t intValue = 0;
    ui::HWND windowValue = nullptr;
    // Not owned: the requester's text for a set, the engine's own for a get.
    const wchar_t* stringValue = nullptr;
    kernel::HANDLE doneEvent = kernel::INVALID_HANDLE_VALUE;
    std::unique_ptr<CKelvoError> error;
};
