#pragma once
// The one error type of the system. Errors are created with new, thrown and
// caught by pointer; every method they pass through appends its own
// class-and-method name to the call stack and rethrows the same pointer.
// The outermost handler reports the error and deletes it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

using ErrorCode = std::int32_t;

inline constexpr ErrorCode ErrorNone = 0;
inline constexpr ErrorCode ErrorAllocatingMemory = 1;
inline constexpr ErrorCode ErrorMathLibrary = 2;
inline constexpr ErrorCode ErrorNullInputData = 3;
inline constexpr ErrorCode ErrorWritingFile = 4;
inline constexpr ErrorCode ErrorAppendingFile = 5;
inline constexpr ErrorCode ErrorTooManyPulsePoints = 6;

class CKelvoError {
public:
    explicit CKelvoError(const char* message);
    explicit CKelvoError(const wchar_t* message);
    CKelvoError(const char* message, const char* location);
    explicit CKelvoError(ErrorCode code);
    CKelvoError(ErrorCode code, const char* location);
    // Keeps the caller's message; the code is stored without its table text.
    CKelvoError(const char* message, ErrorCode code);

    CKelvoError(const CKelvoError&) = delete;
    CKelvoError& operator=(const CKelvoError&) = delete;

    // Stores the code; any code but ErrorNone replaces the message with the code's text.
    void SetErrorCode(ErrorCode code);
    // A null text leaves the message unchanged.
    void SetMessage(const char* text);
    void SetMessage(const wchar_t* text);
    // Appends the entry and a line feed; a null entry changes nothing.
    void AddToCallStack(const char* entry);
    // A new error with the same code and copies of both texts, owned by the caller.
    CKelvoError* Clone() const;

    ErrorCode GetErrorCode() const { return code; }
    // Null when the error carries no message / no call stack.
    const wchar_t* GetMessage() const { return message ? message->c_str() : nullptr; }
    const char* GetCallStack() const { return callStack ? callStack->c_str() : nullptr; }

    // Shows the error to the user (modally, on the user-interface thread) and
    // deletes it. A null e shows an empty error. Takes ownership of e.
    static void Report(CKelvoError* e);
    // A new error with code 0, no message and no call stack, owned by the caller.
    static CKelvoError* CreateEmpty();
    // Writes the time (UTC), the message and the call stack to the named file
    // (created or emptied) as text lines with CR LF line ends. Returns false
    // when the path is null or the file could not be written completely.
    bool WriteToFile(const wchar_t* path) const;

    // The fixed text of a code ("Unknown error." for codes outside the table).
    static const char* CodeText(ErrorCode code);

private:
    CKelvoError() = default;

    ErrorCode code = ErrorNone;
    std::optional<std::wstring> message;
    std::optional<std::string> callStack;
};

// Runs body; a CKelvoError passing through gets `where` appended to its call
// stack and continues on its way. Resources are released by their owners'
// destructors, so this is all a method's handler has to do.
template <class Body>
decltype(auto) Traced(const char* where, Body&& body)
try {
    return std::forward<Body>(body)();
} catch (CKelvoError* e) {
    e->AddToCallStack(where);
    throw;
}

// The process's new handler: throws a CKelvoError with ErrorAllocatingMemory.
[[noreturn]] void ThrowMemoryError();

// Installs ThrowMemoryError as the new handler; from then on every failing
// operator new, vector-layer allocation and KelvoMalloc throws instead of
// returning null. Called once at start-up.
void InstallMemoryErrorHandler();

// The system's own C allocation: malloc that reports failure through the new
// handler (a thrown CKelvoError once it is installed, null before).
void* KelvoMalloc(std::size_t bytes);
