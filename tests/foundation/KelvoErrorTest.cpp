/*
 * Checks CKelvoError: what each constructor puts into the code, message and call stack, the fixed
 * text for each code, how the stack grows, how Clone copies, how Traced adds levels, and the
 * out-of-memory path. Message and Stack from the test support render a missing value as "<null>".
 * The memory test installs the handler, then restores the previous one so the last check sees
 * plain allocation behavior.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "KelvoError.h"
#include "Sanitizers.h"
#include "TestSupport.h"

using test::ErrorPtr;
using test::Message;
using test::Stack;

namespace {

// A volatile global receives the allocation, so the compiler cannot drop the new in NewAndDelete.
char* volatile g_sink = nullptr;

// An array new the optimiser cannot remove.
void NewAndDelete(std::size_t bytes)
{
    g_sink = new char[bytes];
    delete[] g_sink;
}

} // namespace

TEST(KelvoError, ConstructorsSetCodeMessageAndCallStack)
{
    struct Case {
        const char* what;
        ErrorPtr error;
        ErrorCode code;
        std::string message;
        std::string stack;
    };
    // A code alone gives that code's text, while a message plus a code keeps the message.
    // ErrorNone and a null narrow message both leave no message.
    Case cases[] = {
        {"narrow message", ErrorPtr(new CKelvoError("Invalid sample rate.")), 0, "Invalid sample rate.", "<null>"},
        {"wide message", ErrorPtr(new CKelvoError(L"Datei \u00e4.siqd fehlt")), 0, "Datei \xc3\xa4.siqd fehlt",
         "<null>"},
        {"message and location", ErrorPtr(new CKelvoError("Null pointer to input data.", "CKelvoArrayMath::FindMax")),
         0, "Null pointer to input data.", "CKelvoArrayMath::FindMax\n"},
        {"code", ErrorPtr(new CKelvoError(ErrorAllocatingMemory)), 1, "Error allocating memory.", "<null>"},
        {"code 0 has no message", ErrorPtr(new CKelvoError(ErrorNone)), 0, "<null>", "<null>"},
        {"code and location", ErrorPtr(new CKelvoError(ErrorMathLibrary, "CKelvoArrayMath::CopyArray")), 2,
         "Error in Intel math library routine.", "CKelvoArrayMath::CopyArray\n"},
        {"message and code keeps the message", ErrorPtr(new CKelvoError("Disk full.", ErrorWritingFile)), 4,
         "Disk full.", "<null>"},
        {"null narrow message", ErrorPtr(new CKelvoError(static_cast<const char*>(nullptr))), 0, "<null>", "<null>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.error->GetErrorCode(), c.code);
        EXPECT_EQ(Message(*c.error), c.message);
        EXPECT_EQ(Stack(*c.error), c.stack);
    }
}

TEST(KelvoError, CodeTexts)
{
    // Codes 1 to 6 have their own text, and any other nonzero code, including negatives and
    // INT32_MIN, falls back to "Unknown error.".
    const std::pair<ErrorCode, const char*> table[] = {
        {1, "Error allocating memory."},
        {2, "Error in Intel math library routine."},
        {3, "Null pointer to input data."},
        {4, "Error while writing to a file."},
        {5, "Error while appending to a file."},
        {6, "The number of points in the pulse exceeds the maximum allowed."},
        {7, "Unknown error."},
        {-1, "Unknown error."},
        {INT32_MIN, "Unknown error."},
    };
    for (const auto& [code, text] : table) {
        CKelvoError e("old");
        e.SetErrorCode(code);
        EXPECT_EQ(e.GetErrorCode(), code);
        EXPECT_EQ(Message(e), text);
    }
    CKelvoError keep("kept");
    // Setting ErrorNone keeps the current message instead of clearing it.
    keep.SetErrorCode(ErrorNone);
    EXPECT_EQ(Message(keep), "kept");
}

TEST(KelvoError, SetMessageReplacesButNullKeeps)
{
    CKelvoError e("first");
    e.SetMessage("second");
    EXPECT_EQ(Message(e), "second");
    // Null pointers of either character type are ignored and the earlier message stays.
    e.SetMessage(static_cast<const char*>(nullptr));
    e.SetMessage(static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(Message(e), "second");
    e.SetMessage(L"line 1\nline 2");
    EXPECT_EQ(Message(e), "line 1\nline 2");
}

TEST(KelvoError, CallStackGrowsInnermostFirst)
{
    CKelvoError e(ErrorAllocatingMemory, "CKelvoArrayMath::AllocComplex");
    e.AddToCallStack("CKelvoCArray::Set");
    e.AddToCallStack(nullptr);
    e.AddToCallStack("CKelvoCArrayTD::Set");
    EXPECT_EQ(Stack(e), "CKelvoArrayMath::AllocComplex\nCKelvoCArray::Set\nCKelvoCArrayTD::Set\n");
    CKelvoError empty("x");
    empty.AddToCallStack("");
    EXPECT_EQ(Stack(empty), "\n");
}

TEST(KelvoError, CloneCopiesEverythingIndependently)
{
    CKelvoError e("Disk full.", ErrorWritingFile);
    e.AddToCallStack("A::B");
    ErrorPtr copy(e.Clone());
    // Changes made to the original after Clone do not reach the copy.
    e.AddToCallStack("C::D");
    e.SetMessage("changed");
    EXPECT_EQ(copy->GetErrorCode(), ErrorWritingFile);
    EXPECT_EQ(Message(*copy), "Disk full.");
    EXPECT_EQ(Stack(*copy), "A::B\n");

    ErrorPtr bare(new CKelvoError(ErrorNone));
    ErrorPtr bareCopy(bare->Clone());
    // A clone of an error without message or stack keeps both as null, not as empty strings.
    EXPECT_EQ(bareCopy->GetMessage(), nullptr);
    EXPECT_EQ(bareCopy->GetCallStack(), nullptr);
}

TEST(KelvoError, TracedAppendsEachLevelAndRethrowsTheSamePointer)
{
    CKelvoError* thrown = nullptr;
    ErrorPtr caught = test::CatchError([&] {
        Traced("Outer::Run", [&] {
            Traced("Inner::Step", [&] {
                thrown = new CKelvoError("boom", "Raiser::Do");
                throw thrown;
            });
        });
    });
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(caught.get(), thrown);
    EXPECT_EQ(Stack(*caught), "Raiser::Do\nInner::Step\nOuter::Run\n");
    // When nothing throws, Traced returns the wrapped lambda's value.
    EXPECT_EQ(Traced("X::Y", [] { return 42; }), 42);
}

TEST(KelvoError, OutOfMemoryThrowsAnErrorOnceTheHandlerIsInstalled)
{
    const std::new_handler previous = std::get_new_handler();
    InstallMemoryErrorHandler();

    ErrorPtr direct = test::CatchError([] { ThrowMemoryError(); });
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->GetErrorCode(), ErrorAllocatingMemory);
    EXPECT_EQ(Message(*direct), "Error allocating memory.");
    // An error from ThrowMemoryError carries no call stack.
    EXPECT_EQ(direct->GetCallStack(), nullptr);

    // An allocation far beyond any address space fails in operator new and
    // in the system's own malloc alike, and both raise the same error.
    // (AddressSanitizer ends the process on a failing operator new instead of
    // calling the handler, so that half is left to the plain build.)
    const volatile std::size_t impossible = std::size_t{1} << 62;
    if (!test::kAddressSanitizer) {
        ErrorPtr fromNew = test::CatchError([&] { NewAndDelete(impossible); });
        ASSERT_NE(fromNew, nullptr);
        EXPECT_EQ(fromNew->GetErrorCode(), ErrorAllocatingMemory);
    }

    // While the handler is installed, KelvoMalloc raises the memory error instead of returning
    // null.
    ErrorPtr fromMalloc = test::CatchError([&] { std::free(KelvoMalloc(impossible)); });
    ASSERT_NE(fromMalloc, nullptr);
    EXPECT_EQ(fromMalloc->GetErrorCode(), ErrorAllocatingMemory);

    // Later allocations still work after the reserve has been used.
    ErrorPtr again = test::CatchError([&] { std::free(KelvoMalloc(impossible)); });
    ASSERT_NE(again, nullptr);
    std::set_new_handler(previous);

    void* small = KelvoMalloc(16);
    EXPECT_NE(small, nullptr);
    std::free(small);
    // With the previous handler restored, the same huge request returns null.
    EXPECT_EQ(KelvoMalloc(impossible), nullptr); // no handler: plain null
}
