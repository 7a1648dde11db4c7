#pragma once
// How CKelvoError::Report shows an error. Report makes the copy that the
// error dialog shows (a clone of the error, or an empty error for a null
// one) and hands it, on the user-interface thread, to the presenter, which
// shows it modally and returns when the user has closed it. The error
// dialog's library installs the real dialog; tests install a responder that
// records what would have been shown. Without a presenter the error is
// written to standard error.

#include <functional>
#include <memory>

#include "KelvoError.h"

using ErrorReportPresenter = std::function<void(std::unique_ptr<CKelvoError> copy)>;

// Replaces the presenter; an empty function restores the default.
void SetErrorReportPresenter(ErrorReportPresenter presenter);
