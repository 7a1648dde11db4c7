#pragma once
// The application object: brings the program up on the main thread (which
// becomes the user-interface thread), starts the worker thread that carries
// the conversion engine, shows the main dialog, and at the end waits for the
// worker to finish before releasing it and the dialog.

#include "WinApp.h"

class CWDruvoApp : public ui::CWinApp {
public:
    CWDruvoApp();
    ~CWDruvoApp() override;

    // TRUE when the main dialog is up; FALSE when start-up failed, after its
    // error has been shown.
    ui::BOOL InitInstance() override;
    // Hides the main window, lets the worker thread finish (showing any box
    // or error dialog it still opens), then releases the worker-thread object
    // and the dialog; returns the framework's exit code.
    int ExitInstance() override;

private:
    // Ends the worker thread and deletes its object, then destroys the
    // dialog; safe to call again.
    void ReleaseWorkerAndDialog();
};

// The one application object, defined beside the program's entry.
extern CWDruvoApp theApp;
