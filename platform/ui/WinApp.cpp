#include "WinApp.h"

#include <atomic>
#include <optional>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include "GtkCalls.h"
#include "UiDispatcher.h"
#include "WindowLayer.h"

namespace ui {
namespace {

CWinApp* g_app = nullptr;

// The toolkit's application object: it only hosts the event loop. Start-up
// and the program's own work belong to CWinApp.
class ToolkitApp : public wxApp {
public:
    bool OnInit() override
    {
        // Runs until WM_QUIT, not until the last window closes.
        SetExitOnFrameDelete(false);
        return true;
    }
};

// A WM_QUIT that arrived while a modal loop ran, kept for the main loop.
std::optional<int> g_pendingQuit;

void QuitMainLoop(int exitCode)
{
    wxEventLoopBase* mainLoop = wxTheApp ? wxTheApp->GetMainLoop() : nullptr;
    if (mainLoop == nullptr || wxEventLoopBase::GetActive() != mainLoop) {
        // Before the loop runs, or inside a modal dialog: the main loop ends
        // as soon as it is back in charge.
        g_pendingQuit = exitCode;
        return;
    }
    g_pendingQuit.reset();
    mainLoop->ScheduleExit(exitCode);
}

} // namespace

namespace detail {

void ModalLoopEnded()
{
    if (g_pendingQuit && wxTheApp) {
        const int exitCode = *g_pendingQuit;
        wxTheApp->CallAfter([exitCode] { QuitMainLoop(exitCode); });
    }
}

} // namespace detail

struct AppAccess {
    static void SetExitCode(CWinApp& app, int code) { app.exitCode = code; }
};

CWinApp::CWinApp(const wchar_t* /*appName*/) { g_app = this; }

CWinApp::~CWinApp()
{
    if (g_app == this) {
        g_app = nullptr;
    }
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return exitCode; }

int CWinApp::Run()
{
    if (wxTheApp == nullptr) {
        exitCode = 1;
        return ExitInstance();
    }
    // A quit posted during start-up ends the loop as soon as it runs.
    detail::ModalLoopEnded();
    exitCode = wxTheApp->MainLoop();
    return ExitInstance();
}

BOOL CWinApp::PostThreadMessage(UINT message, WPARAM wParam, LPARAM /*lParam*/)
{
    if (message != WM_QUIT || wxTheApp == nullptr) {
        return FALSE;
    }
    const int exitCode = static_cast<int>(wParam);
    wxTheApp->CallAfter([exitCode] { QuitMainLoop(exitCode); });
    return TRUE;
}

CWinApp* AfxGetApp() { return g_app; }

bool SetDefaultWindowIcon(std::span<const unsigned char> png)
{
    void* loader = gdk_pixbuf_loader_new();
    const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) != 0;
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != 0;
    void* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf != nullptr) {
        // The toolkit keeps its own reference.
        gtk_window_set_default_icon(pixbuf);
    }
    g_object_unref(loader);
    return pixbuf != nullptr;
}

UiToolkit::UiToolkit(int& argc, char** argv)
{
    wxApp::SetInstance(new ToolkitApp);
    {
        // The toolkit's own complaint about a missing display is replaced by
        // the caller's one line.
        wxLogNull quiet;
        open = wxEntryStart(argc, argv) && wxTheApp && wxTheApp->CallOnInit();
    }
    if (!open) {
        wxEntryCleanup();
        return;
    }
    SetUiThread();
    // Any thread may queue a call for the user-interface thread; the event
    // loop that is running (the main loop or a modal dialog's) runs it.
    SetUiWakeUp([] {
        if (wxTheApp) {
            wxTheApp->CallAfter([] { RunPendingUiCalls(); });
        }
    });
    InstallWindowMessageBox();
}

UiToolkit::~UiToolkit()
{
    if (!open) {
        return;
    }
    SetUiWakeUp({});
    SetMessageBoxPresenter({});
    // Calls still queued by other threads run now, so no caller waits forever.
    RunPendingUiCalls();
    detail::DestroyLiveDialogs();
    g_pendingQuit.reset();
    if (wxTheApp) {
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
}

AppRunResult AfxWinMain(int& argc, char** argv)
{
    CWinApp* app = AfxGetApp();
    UiToolkit toolkit(argc, argv);
    if (!toolkit.IsOpen()) {
        return {false, 1};
    }
    if (app == nullptr) {
        return {true, 1};
    }
    if (!app->InitInstance()) {
        if (app->m_pMainWnd != nullptr) {
            app->m_pMainWnd->DestroyWindow();
        }
        AppAccess::SetExitCode(*app, 1);
        return {true, app->ExitInstance()};
    }
    return {true, app->Run()};
}

} // namespace ui
