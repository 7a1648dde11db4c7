#pragma once
// The application object and the program's entry into the window toolkit.
//
//     class CMyApp : public ui::CWinApp {
//         ui::BOOL InitInstance() override;   // create and show m_pMainWnd
//     };
//     CMyApp theApp;                          // the one global instance
//
//     int main(int argc, char** argv)
//     {
//         const ui::AppRunResult run = ui::AfxWinMain(argc, argv);
//         if (!run.displayAvailable) { print one line; return 1; }
//         return run.exitCode;
//     }
//
// AfxWinMain opens the display, makes the main thread the user-interface
// thread (worker threads' modal calls are then run by its event loop, also
// while a modal dialog is open), installs the message box, calls
// InitInstance, runs the message loop until WM_QUIT and calls ExitInstance.

#include <span>

#include "UiTypes.h"
#include "Wnd.h"

namespace ui {

class CWinApp {
public:
    // Registers this object as the application (AfxGetApp). The name is not used.
    explicit CWinApp(const wchar_t* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Start-up; TRUE to run the message loop, FALSE to end the program.
    virtual BOOL InitInstance();
    // Runs when the program ends (after the message loop, or after a FALSE
    // InitInstance); returns the program's exit code: the WM_QUIT code after
    // the loop, 1 after a failed start-up.
    virtual int ExitInstance();
    // The message loop: runs until WM_QUIT arrives, then returns ExitInstance().
    virtual int Run();

    // Posts WM_QUIT (wParam: exit code) to the user-interface thread's message
    // loop; callable from any thread. Other messages are not supported (FALSE).
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // The main window; the program's windows are destroyed when it ends.
    CWnd* m_pMainWnd = nullptr;

private:
    friend struct AppAccess;
    int exitCode = 0;
};

// The application object, null when none exists.
CWinApp* AfxGetApp();

struct AppRunResult {
    // False when no graphical display could be opened; nothing ran then.
    bool displayAvailable = true;
    int exitCode = 0;
};

// Runs the application object (see above). argc/argv may be changed by the
// toolkit, which takes its own options from them.
AppRunResult AfxWinMain(int& argc, char** argv);

// The window toolkit for a thread that shows windows without an application
// object (the GUI tests): opens the display, makes the calling thread the
// user-interface thread, installs the dispatcher's wake-up and the message
// box. The destructor destroys every window still open and closes the
// toolkit. One at a time.
class UiToolkit {
public:
    UiToolkit(int& argc, char** argv);
    ~UiToolkit();
    UiToolkit(const UiToolkit&) = delete;
    UiToolkit& operator=(const UiToolkit&) = delete;

    // False when no display could be opened.
    bool IsOpen() const { return open; }

private:
    bool open = false;
};

// Makes the PNG image given the icon of every window of the program that has
// none of its own (title bar and window switcher), dialogs and message
// boxes included: windows shown from then on carry it. False when the bytes
// are no image. User-interface thread, with the toolkit open.
bool SetDefaultWindowIcon(std::span<const unsigned char> png);

// Installs the toolkit's message box (OK button, information icon, on top)
// as ui::MessageBoxW's presenter. UiToolkit and AfxWinMain do this.
void InstallWindowMessageBox();

} // namespace ui
