#pragma once
// The modal error dialog: lists an error's message line by line and, on
// request, its call stack, and writes the whole error to a numbered
// "Error Details N.txt" file in the current directory.

#include <memory>

#include "Dialog.h"
#include "KelvoError.h"

class CKelvoErrorDlg : public ui::CDialog {
public:
    // Built from the "ErrorDialog" template with no parent window.
    CKelvoErrorDlg();
    ~CKelvoErrorDlg() override;

    // The error shown; a copy owned by the dialog (null shows "No error information").
    std::unique_ptr<CKelvoError> error;

    ui::BOOL OnInitDialog() override;
    // Fills the list with the message lines.
    void ShowErrorMessage();

protected:
    ui::MessageMap GetMessageMap() const override;

    void OnOkButton();
    void OnShowDetailsButton();
    void OnWriteToFileButton();
};

// Makes CKelvoError::Report show its errors in CKelvoErrorDlg. Called once at
// start-up, after the window toolkit is running.
void InstallErrorDialog();
