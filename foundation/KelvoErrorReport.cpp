/*
 * Holds the replaceable presenter and implements Report and CreateEmpty. Report takes ownership of
 * the incoming error and passes a separate copy to the presenter on the user-interface thread.
 */
#include "KelvoErrorReport.h"

#include <cstdio>
#include <utility>

#include "PresenterSlot.h"
#include "TextConversion.h"
#include "UiDispatcher.h"

namespace {

ui::PresenterSlot<ErrorReportPresenter> g_presenter;

void WriteToStandardError(const CKelvoError& error)
{
    const wchar_t* message = error.GetMessage();
    std::fprintf(stderr, "Error: %s\n", message ? kernel::WideToUtf8(message).c_str() : "No error information");
    if (const char* stack = error.GetCallStack()) {
        std::fprintf(stderr, "Call stack:\n%s", stack);
    }
}

} // namespace

void SetErrorReportPresenter(ErrorReportPresenter presenter) { g_presenter.Set(std::move(presenter)); }

void CKelvoError::Report(CKelvoError* e)
{
    // Owned from here on: deleted on return and on an exception alike.
    const std::unique_ptr<CKelvoError> error(e);
    std::unique_ptr<CKelvoError> copy(error ? error->Clone() : CreateEmpty());
    // copy is captured by reference, which holds only while RunOnUiThread finishes the lambda
    // before Report returns.
    ui::RunOnUiThread([&copy] {
        // The presenter is read on the user-interface thread, at the moment the error is shown.
        if (ErrorReportPresenter presenter = g_presenter.Get()) {
            presenter(std::move(copy));
        } else {
            WriteToStandardError(*copy);
        }
    });
}

CKelvoError* CKelvoError::CreateEmpty() { return new CKelvoError(); }
