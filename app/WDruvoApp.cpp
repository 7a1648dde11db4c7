#include "WDruvoApp.h"

#include "DialogResources.h"
#include "FileStream.h"
#include "KelvoAppType.h"
#include "KelvoError.h"
#include "KelvoErrorDlg.h"
#include "MatFile.h"
#include "ProgramIcon.h"
#include "SignalCleanup.h"
#include "Synchronization.h"
#include "UiDispatcher.h"
#include "WAppDirectories.h"
#include "WDruvoConvertDlg.h"
#include "WDruvoEngineThread.h"
#include "WRegistry.h"
#include "ipps.h"

namespace {

// Shows an error of start-up (Report deletes it) and fails the start.
ui::BOOL FailStartUp(CKelvoError* e)
{
    e->AddToCallStack("CWDruvoApp::InitInstance");
    CKelvoError::Report(e);
    return FALSE;
}

} // namespace

CWDruvoApp::CWDruvoApp() : ui::CWinApp(nullptr) {}

CWDruvoApp::~CWDruvoApp()
{
    ReleaseWorkerAndDialog();
}

ui::BOOL CWDruvoApp::InitInstance()
{
    ui::CWinApp::InitInstance();
    // Every window of the program, the error dialog of a failed start
    // included, shows the program's icon.
    ui::SetDefaultWindowIcon(resources::ProgramIconPng());
    // Before the first dialog, the error dialog of a failed start-up included.
    ui::SetDialogTemplates(resources::DialogTemplates());
    InstallMemoryErrorHandler();
    kernel::IgnoreFileSizeLimitSignal();
    kernel::RemoveTemporaryFilesOnTerminationSignals();
    matfile::RestoreDefaultChildSignal();
    ippInit();
    InstallErrorDialog();

    try {
        CKelvoAppType::Initialize();
        CWRegistry::Initialize();
        CWAppDirectories::Initialize();
    } catch (CKelvoError* e) {
        return FailStartUp(e);
    }

    try {
        pEngineThread = new CWDruvoEngineThread();
    } catch (CKelvoError* e) {
        return FailStartUp(e);
    }
    // The application deletes the object, after the thread has ended.
    pEngineThread->m_bAutoDelete = false;
    if (!StartWorkerThread()) {
        return FailStartUp(new CKelvoError("The conversion thread could not be started."));
    }
    kernel::Sleep(500);
    // The worker creates its engine before it takes any request; without one
    // every request of the dialog would wait for ever. The worker has then
    // shown its own error, which this wait lets the user-interface thread show.
    ui::WaitServingUi(pEngineThread->GetStartedEvent(), kernel::INFINITE);
    if (!pEngineThread->InitInstanceSucceeded()) {
        return FALSE;
    }

    try {
        pConvertDlg = new CWDruvoConvertDlg();
    } catch (CKelvoError* e) {
        return FailStartUp(e);
    }
    m_pMainWnd = pConvertDlg;
    if (!pConvertDlg->Create(L"ConvertDialog")) {
        return FALSE;
    }
    pConvertDlg->ShowWindow(ui::SW_SHOW);
    kernel::Sleep(250);
    return TRUE;
}

int CWDruvoApp::ExitInstance()
{
    ReleaseWorkerAndDialog();
    return ui::CWinApp::ExitInstance();
}

void CWDruvoApp::ReleaseWorkerAndDialog()
{
    // No frozen window while the worker finishes its step.
    if (pConvertDlg != nullptr && pConvertDlg->GetSafeHwnd() != nullptr) {
        pConvertDlg->ShowWindow(ui::SW_HIDE);
    }
    if (pEngineThread != nullptr) {
        if (pEngineThread->IsThreadRunning()) {
            // The dialog's close has normally asked already; a start-up that
            // failed after the worker started has not. A second quit message
            // is never reached.
            try {
                pEngineThread->PutMessage(MsgQuit, nullptr);
            } catch (CKelvoError* e) {
                delete e;
            }
            // After the window's close a success box or error dialog that
            // the worker opens meanwhile returns to it unseen; at a failed
            // start-up it is shown and answered here.
            ui::WaitServingUi(pEngineThread->GetThreadEndEvent(), kernel::INFINITE);
        }
        delete pEngineThread;
        pEngineThread = nullptr;
    }
    if (pConvertDlg != nullptr) {
        if (m_pMainWnd == pConvertDlg) {
            m_pMainWnd = nullptr;
        }
        pConvertDlg->DestroyWindow();
        delete pConvertDlg;
        pConvertDlg = nullptr;
    }
}
