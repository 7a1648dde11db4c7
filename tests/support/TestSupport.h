#pragma once
// Error-handling helpers shared by the test programs.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "KelvoError.h"
#include "TempFiles.h"
#include "TextConversion.h"

namespace test {


using ErrorPtr = std::unique_ptr<CKelvoError>;

// Runs body and takes ownership of the CKelvoError it throws; null when it
// throws none.
template <class Body>
ErrorPtr CatchError(Body&& body)
{
    try {
        body();
    } catch (CKelvoError* e) {
        return ErrorPtr(e);
    }
    return nullptr;
}

inline std::string Message(const CKelvoError& e)
{
    return e.GetMessage() ? kernel::WideToUtf8(e.GetMessage()) : std::string("<null>");
}

inline std::string Stack(const CKelvoError& e)
{
    return e.GetCallStack() ? std::string(e.GetCallStack()) : std::string("<null>");
}

// Expects body to throw an error with this message and call stack.
template <class Body>
void ExpectError(Body&& body, const std::string& message, const std::string& stack)
{
    ErrorPtr e = CatchError(std::forward<Body>(body));
    ASSERT_NE(e, nullptr) << "no error thrown; expected \"" << message << "\"";
    EXPECT_EQ(Message(*e), message);
    EXPECT_EQ(Stack(*e), stack);
}

} // namespace test
