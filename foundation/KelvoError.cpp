/*
 * Builds and formats CKelvoError objects and supplies the process's handling of failed
 * allocations. A message comes either from the caller's text or, through SetErrorCode, from the
 * code table below; the call stack grows by one line per AddToCallStack. WriteToFile turns an
 * error into a text file. ThrowMemoryError, installed by InstallMemoryErrorHandler as the new
 * handler, first frees a reserve block so that the error for an exhausted heap can itself still be
 * allocated and thrown.
 */
#include "KelvoError.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "FileStream.h"
#include "NumberFormat.h"
#include "SystemTime.h"
#include "TextConversion.h"

namespace {

struct CodeEntry {
    ErrorCode code;
    const char* text;
};

constexpr CodeEntry kCodeTexts[] = {
    {ErrorAllocatingMemory, "Error allocating memory."},
    {ErrorMathLibrary, "Error in Intel math library routine."},
    {ErrorNullInputData, "Null pointer to input data."},
    {ErrorWritingFile, "Error while writing to a file."},
    {ErrorAppendingFile, "Error while appending to a file."},
    {ErrorTooManyPulsePoints, "The number of points in the pulse exceeds the maximum allowed."},
};

} // namespace

CKelvoError::CKelvoError(const char* text) { SetMessage(text); }

CKelvoError::CKelvoError(const wchar_t* text) { SetMessage(text); }

CKelvoError::CKelvoError(const char* text, const char* location)
{
    SetMessage(text);
    AddToCallStack(location);
}

CKelvoError::CKelvoError(ErrorCode errorCode) { SetErrorCode(errorCode); }

CKelvoError::CKelvoError(ErrorCode errorCode, const char* location)
{
    SetErrorCode(errorCode);
    AddToCallStack(location);
}

CKelvoError::CKelvoError(const char* text, ErrorCode errorCode) : code(errorCode) { SetMessage(text); }

const char* CKelvoError::CodeText(ErrorCode errorCode)
{
    for (const auto& entry : kCodeTexts) {
        if (entry.code == errorCode) {
            return entry.text;
        }
    }
    return "Unknown error.";
}

void CKelvoError::SetErrorCode(ErrorCode errorCode)
{
    code = errorCode;
    // ErrorNone keeps whatever message is there, so setting that code does not erase a caller's
    // text.
    if (errorCode != ErrorNone) {
        message.reset();
        SetMessage(CodeText(errorCode));
    }
}

void CKelvoError::SetMessage(const char* text)
{
    if (text == nullptr) {
        return;
    }
    message.reset();
    message = kernel::AnsiToWide(text);
}

void CKelvoError::SetMessage(const wchar_t* text)
{
    if (text == nullptr) {
        return;
    }
    message.reset();
    message = std::wstring(text);
}

void CKelvoError::AddToCallStack(const char* entry)
{
    if (entry == nullptr) {
        return;
    }
    // Works on a copy and assigns it at the end; an error without a stack starts from an empty
    // string, so entries "A" then "B" give "A\nB\n".
    std::string updated = callStack.value_or(std::string());
    updated += entry;
    updated += '\n';
    callStack = std::move(updated);
}

CKelvoError* CKelvoError::Clone() const
{
    // The copy constructor is deleted, so the clone is made empty and filled field by field.
    auto* copy = new CKelvoError();
    copy->code = code;
    copy->message = message;
    copy->callStack = callStack;
    return copy;
}

bool CKelvoError::WriteToFile(const wchar_t* path) const
{
    if (path == nullptr) {
        return false;
    }
    kernel::FileStream file;
    if (!file.Open(path, "wt")) {
        return false;
    }
    const kernel::SystemTime now = kernel::GetSystemTime();
    char time[96];
    // The seconds join whole seconds and milliseconds: 7 s and 250 ms print as 7.250.
    kernel::FormatPrintf(time, sizeof time, "Time: %d-%d-%d %d:%d:%.3lf\n", int{now.day}, int{now.month},
                         int{now.year}, int{now.hour}, int{now.minute}, now.second + now.milliseconds / 1000.0);
    // Messages may hold file names, so they are written as UTF-8.
    const std::string text = message ? kernel::WideToUtf8(*message) : std::string("None specified");
    // Every call-stack entry ends in a line feed: three empty lines follow.
    const std::string stack = callStack ? *callStack : std::string("None specified");
    const bool written = file.WriteText(time) && file.WriteText("Error: " + text + "\n") &&
                         file.WriteText("Call Stack: " + stack + "\n\n\n");
    // Close is called first, so the file is closed even after a failed write; the result is true
    // only when both succeeded.
    return file.Close() && written;
}

namespace {

// Memory held back so that the error object for an allocation failure can
// itself be allocated; released the first time memory runs out.
std::atomic<void*> g_reserve{nullptr};
constexpr std::size_t kReserveBytes = 256 * 1024;
thread_local bool t_inMemoryHandler = false;

} // namespace

void ThrowMemoryError()
{
    if (t_inMemoryHandler) {
        // Building the error failed even after the reserve was released:
        // there is nothing left to report with.
        std::fputs("Error allocating memory.\n", stderr);
        std::abort();
    }
    // Marks this thread as inside the handler while the error is built; should that allocation
    // fail, the handler runs again and reaches the abort above instead of recursing.
    t_inMemoryHandler = true;
    // Swapping in null frees the reserve at most once even when several threads run out together;
    // after that, free receives null and does nothing.
    std::free(g_reserve.exchange(nullptr));
    CKelvoError* error = new CKelvoError(ErrorAllocatingMemory);
    // Cleared before the throw, so a later failure on this thread takes the normal path again.
    t_inMemoryHandler = false;
    throw error;
}

void InstallMemoryErrorHandler()
{
    if (g_reserve.load() == nullptr) {
        void* expected = nullptr;
        void* block = std::malloc(kReserveBytes);
        // When two threads install at once, only one block becomes the reserve and the other is
        // freed.
        if (!g_reserve.compare_exchange_strong(expected, block)) {
            std::free(block);
        }
    }
    std::set_new_handler(ThrowMemoryError);
}

void* KelvoMalloc(std::size_t bytes)
{
    // Zero bytes are requested as one, so that a null result always means failure.
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) {
        if (std::new_handler handler = std::get_new_handler()) {
            // The allocation is not retried: a handler that returns leaves p null for the caller.
            handler();
        }
    }
    return p;
}
