/*
 * Checks CKelvoError::Report below the dialog, through the errors a test::ModalResponder collects.
 * A worker's report must arrive once, on the thread marked by ui::SetUiThread, with code, message
 * and call stack intact. A null report must arrive as ErrorNone with neither message nor stack. A
 * presenter's exception must pass out of Report, and the default presenter must write the message
 * and call site to standard error.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "KelvoError.h"
#include "KelvoErrorReport.h"
#include "ModalResponder.h"
#include "Synchronization.h"
#include "UiDispatcher.h"

namespace {

TEST(ErrorReport, PresenterGetsACopyOnTheUiThread)
{
    ui::SetUiThread();
    test::ModalResponder responder;
    // Signalled by the worker once Report has returned.
    kernel::HANDLE done = kernel::CreateEventW(true, false);
    std::thread worker([&] {
        auto* e = new CKelvoError(ErrorAllocatingMemory, "CKelvoArrayMath::AllocComplex");
        e->AddToCallStack("CKelvoCArray::Set");
        CKelvoError::Report(e); // deleted by Report: a leak fails the sanitizer run
        kernel::SetEvent(done);
    });
    // WaitServingUi keeps serving UI work while it waits. A plain wait would block the thread that
    // the worker's report must run on.
    EXPECT_EQ(ui::WaitServingUi(done, kernel::INFINITE), kernel::WAIT_OBJECT_0);
    worker.join();
    kernel::CloseHandle(done);

    const auto errors = responder.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, ErrorAllocatingMemory);
    EXPECT_EQ(errors[0].message, std::wstring(L"Error allocating memory."));
    // The constructor's call site comes first, and each entry ends with '\n'.
    EXPECT_EQ(errors[0].callStack, std::string("CKelvoArrayMath::AllocComplex\nCKelvoCArray::Set\n"));
}

TEST(ErrorReport, NullErrorShowsAnEmptyError)
{
    ui::SetUiThread();
    test::ModalResponder responder;
    CKelvoError::Report(nullptr);
    const auto errors = responder.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, ErrorNone);
    EXPECT_FALSE(errors[0].message.has_value());
    EXPECT_FALSE(errors[0].callStack.has_value());
}

TEST(ErrorReport, ExceptionFromThePresenterPassesThroughWithoutLeaking)
{
    ui::SetUiThread();
    // The presenter takes a unique_ptr, so the error is freed as the exception unwinds. The
    // sanitizer run would flag a leak.
    SetErrorReportPresenter([](std::unique_ptr<CKelvoError>) { throw std::runtime_error("dialog failed"); });
    EXPECT_THROW(CKelvoError::Report(new CKelvoError("lost?")), std::runtime_error);
    SetErrorReportPresenter({});
}

TEST(ErrorReport, DefaultPresenterWritesToStandardError)
{
    // Runs without a responder, so Report goes to the default presenter. Only the message and call
    // site are looked for, not the layout.
    testing::internal::CaptureStderr();
    auto* e = new CKelvoError("Something failed.", "CSomewhere::Method");
    CKelvoError::Report(e);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("Something failed."), std::string::npos);
    EXPECT_NE(written.find("CSomewhere::Method"), std::string::npos);
}

} // namespace
